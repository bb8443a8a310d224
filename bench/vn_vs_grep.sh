#!/usr/bin/env bash
# Times vn against its single-threaded peers that read their input as vn does: GNU grep, ripgrep with
# one thread and --no-mmap, and ugrep with one thread; the regular-expression cases against grep -E,
# ripgrep and ugrep. ripgrep mapping its input (rg-mmap) is timed beside them for information only:
# it is no peer, and the ratios leave it out. Each case runs every tool several times in turns
# (paired runs on a warm page cache); the table gives each tool's median wall time, its peak memory
# (largest resident set of any run) and vn's time over the fastest peer's (at most 1.00 means vn is
# as fast). Where the tools print the same thing, the outputs are compared first.
#
# The data is made here, outside the repository: about 600 MiB of C-like text (the repository's own
# sources repeated) with a rare token planted 64 times, a tree of 20,000 small files, a directory
# of 8,000 files, one line of 100 MB and the dense inputs below. A Release build of vn is used (scripts/vn builds it). ripgrep and ugrep are
# installed with apt-get when missing. Not part of the test suite.
#
# Usage: bench/vn_vs_grep.sh [data directory, default /tmp/vn_bench] [runs, default 5]
# VN_BENCH_CASES="re-resume re-mutex" runs only the cases named.
# VN_BENCH_BASE=/path/to/another/vn adds a row "vn-base" to every case, that binary run the same way
# in the same turns (a before/after comparison in one run); several paths, separated by spaces, add
# "vn-base", "vn-base2" and so on.
# VN_BENCH_BIG=/path/to/file searches that file in place of the one made here (such as real C
# sources) in every case that searches the large file.
# VN_BENCH_COPIES=3 runs vn and each base from that many fresh copies of its binary, one a round in
# turn, and the tools of a case in a random order each round: on some hosts one binary file runs up
# to a sixth slower or faster than a copy of itself for minutes at a time, whatever code it holds,
# which a comparison of builds otherwise reads as their difference.
# VN_BENCH_CPU=1 gives each case's CPU time (user and system, of every process of its command: both
# ends of a pipe) in place of its wall time: what a pipe costs shows there, where the wall time of
# two processes that run side by side hides it. With VN_BENCH_CPU_CORE=N every command runs pinned to
# core N (both ends of a pipe on it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/vn_bench}
runs=${2:-5}
export LC_ALL=C

for tool in rg ugrep; do
    if ! command -v "$tool" >/dev/null; then
        pkg=$([ "$tool" = rg ] && echo ripgrep || echo ugrep)
        echo "installing $pkg" >&2
        { apt-get update -qq && apt-get install -y -qq "$pkg"; } >/dev/null 2>&1 || echo "could not install $pkg" >&2
    fi
done
"$root/scripts/vn" -h >/dev/null
vn="$root/build/release/vn"

mkdir -p "$data"
big="${VN_BENCH_BIG:-$data/big.c}"
tree="$data/tree"
many="$data/many"
# The repository's own sources once: the large file's copy and the tree's pieces.
[ -f "$data/one.c" ] ||
    find "$root/lib" "$root/search" "$root/tests" -name '*.cpp' -o -name '*.h' | sort | xargs cat >"$data/one.c"
if [ -z "${VN_BENCH_BIG:-}" ] && [ ! -f "$big.done" ]; then
    echo "building $big" >&2
    one=$(stat -c %s "$data/one.c")
    copies=$((600 * 1024 * 1024 / one + 1))
    # The rare token goes into 64 of the copies, spread over the file.
    {
        for i in $(seq "$copies"); do
            cat "$data/one.c"
            if [ $((i % ((copies + 63) / 64))) -eq 0 ]; then echo "#define PM_RESUME 0x$i /* resume */"; fi
        done
    } >"$big"
    touch "$big.done"
fi
if [ ! -f "$tree/.done" ]; then
    echo "building $tree" >&2
    rm -rf "$tree"
    python3 - "$data/one.c" "$tree" <<'EOF'
import os, sys
lines = open(sys.argv[1], errors="replace").read().split("\n")
pos = 0
# 20 x 10 directories of 100 files each; 2 of every 10 are .h, which the wildcard skips; one file per
# directory holds the token.
for a in range(20):
    for b in range(10):
        d = os.path.join(sys.argv[2], "d%02d" % a, "e%02d" % b)
        os.makedirs(d, exist_ok=True)
        for f in range(100):
            n = 20 + (a * 7 + b * 3 + f) % 120
            body = lines[pos:pos + n]
            pos = (pos + n) % (len(lines) - 200)
            if f == 50:
                body.append("    PM_RESUME(dev); /* here */")
            ext = "h" if f % 10 >= 8 else "c"
            with open(os.path.join(d, "f%03d.%s" % (f, ext)), "w") as out:
                out.write("\n".join(body) + "\n")
EOF
    touch "$tree/.done"
fi
# One line of 100 MB ending in the token, for the standard-input case whose reads each bring a
# small piece of a line that takes the whole input.
longline="$data/longline"
if [ ! -f "$longline.done" ]; then
    echo "building $longline" >&2
    { head -c 100000000 /dev/zero | tr '\0' a; echo " struct PM_RESUME"; } >"$longline"
    touch "$longline.done"
fi
if [ ! -f "$many/.done" ]; then
    echo "building $many" >&2
    rm -rf "$many"
    mkdir -p "$many"
    for i in $(seq 8000); do
        if [ $((i % 1000)) -eq 0 ]; then echo "x PM_RESUME y" >"$many/f$i.txt"; else echo "file $i" >"$many/f$i.txt"; fi
    done
    touch "$many/.done"
fi
# Dense inputs, where most lines hold a match: every line one (d1), two a line (hex), a short line
# of frequent words repeated (abecd), the first 5 MB and 100 MiB of the sources, and 32 MiB of a
# short line in which a match that may cross lines opens and never closes (open).
small="$data/small.c"
c100="$data/c100.c"
if [ ! -f "$data/dense.done" ]; then
    echo "building the dense inputs" >&2
    python3 - "$data" <<'EOF'
import random, sys
r = random.Random(1)
with open(sys.argv[1] + "/d1.txt", "w") as f:
    for i in range(200000):
        f.write("abc 0x%08x def\n" % i)
with open(sys.argv[1] + "/hex.txt", "w") as f:
    for i in range(200000):
        f.write("\t" + ", ".join("0x%08x" % r.getrandbits(32) for _ in range(2)) + ",\n")
EOF
    { yes 'ab e cd' || true; } | head -c 1048576 >"$data/abecd.txt"
    { yes 'e abc' || true; } | head -c 33554432 >"$data/open.txt"
    head -c 5000000 "$big" >"$small"
    head -c 104857600 "$big" >"$c100"
    touch "$data/dense.done"
fi
# One line of 1 MiB thick with matches: a search must not look for the line's end again for each.
if [ ! -f "$data/longdense.done" ]; then
    { { yes 'e 0x1f' || true; } | head -c 1048576 | tr '\n' ' '; echo; } >"$data/longdense.txt"
    touch "$data/longdense.done"
fi
# One line of 16 MB of random letters a-j with a Y in every hundredth place: a match every 100
# bytes for a pattern of one byte out of a set, which a search must not pay the line so far for.
if [ ! -f "$data/yline.done" ]; then
    python3 - "$data/yline.txt" <<'EOF'
import random, sys
r = random.Random(1)
parts = ["".join(r.choice("abcdefghij") for _ in range(99)) + "Y" for _ in range(160000)]
open(sys.argv[1], "w").write("".join(parts) + "\n")
EOF
    touch "$data/yline.done"
fi
# For back references: 3 MB of lines of random a and b, and 8.8 MB of words in which no word
# character stands twice in a row, but for one planted word.
if [ ! -f "$data/backref.done" ]; then
    python3 - "$data" <<'EOF'
import random, sys
r = random.Random(7)
with open(sys.argv[1] + "/ab.txt", "w") as f:
    for i in range(37500):
        f.write("".join(r.choice("ab") for _ in range(79)) + "\n")
alpha = "abcdefghijklmnopqrstuvwxyz"
def word():
    w = r.choice(alpha)
    for _ in range(r.randint(1, 9)):
        c = r.choice(alpha)
        while c == w[-1]:
            c = r.choice(alpha)
        w += c
    return w
with open(sys.argv[1] + "/words.txt", "w") as f:
    n = i = 0
    while n < 8800000:
        line = "the xyzzy word\n" if i == 60000 else " ".join(word() for _ in range(12)) + "\n"
        f.write(line)
        n += len(line)
        i += 1
EOF
    touch "$data/backref.done"
fi
# For back references that the search walks beginning by beginning: 6 MB of lines of common words
# with 1% of them doubled, 4 MB of lines of random a, b, c and d, and one line of 1 MiB of random a
# and b.
if [ ! -f "$data/backref2.done" ]; then
    python3 - "$data" <<'EOF2'
import random, sys
r = random.Random(11)
words = ("the of and to in is was that for it with as his on be at by had this not but from they which she "
         "or an were her all their there been one so if would when what them more into time could some said "
         "out about other river house morning thought little before people country another between").split()
with open(sys.argv[1] + "/doubled.txt", "w") as f:
    n = 0
    line = []
    while n < 6000000:
        w = r.choice(words)
        line.append(w)
        if r.random() < 0.01:
            line.append(w)
        if len(line) >= 12:
            s = " ".join(line) + "\n"
            f.write(s)
            n += len(s)
            line = []
with open(sys.argv[1] + "/abcd.txt", "w") as f:
    for i in range(50000):
        f.write("".join(r.choice("abcd") for _ in range(79)) + "\n")
with open(sys.argv[1] + "/abline.txt", "w") as f:
    f.write("".join(r.choice("ab") for _ in range(1 << 20)) + "\n")
EOF2
    touch "$data/backref2.done"
fi
# A log of 64 MiB: time stamps, threads and levels, for the alternation of level words.
if [ ! -f "$data/log.done" ]; then
    python3 - "$data" <<'EOF'
import random, sys
r = random.Random(11)
levels, weights = ["ERROR", "WARN", "INFO", "DEBUG", "TRACE"], [2, 5, 50, 30, 13]
msgs = ["connection from 10.0.%d.%d accepted", "request /api/v1/items/%d took %d ms",
        "cache miss for key user:%d (shard %d)", "retrying job %d after timeout of %d s",
        "worker %d finished batch of %d records", "disk usage at %d%% on volume %d"]
with open(sys.argv[1] + "/log.txt", "w") as f:
    n = 0
    while n < 64 * 1024 * 1024:
        line = "2026-12-%02d %02d:%02d:%02d.%03d [%s] %s: %s\n" % (
            r.randint(1, 28), r.randint(0, 23), r.randint(0, 59), r.randint(0, 59), r.randint(0, 999),
            r.choice(["main", "io-1", "io-2", "sched"]), r.choices(levels, weights)[0],
            r.choice(msgs) % (r.randint(0, 999), r.randint(0, 999)))
        f.write(line)
        n += len(line)
EOF
    touch "$data/log.done"
fi
echo "data: $(stat -L -c %s "$big") bytes in one file, $(find -L "$tree" -type f -name '*.c' | wc -l) .c files in the tree" >&2

# Warm the page cache.
cat "$big" "$c100" "$small" "$data"/*.txt >/dev/null
find "$tree" "$many" -type f -exec cat {} + >/dev/null

# VN_BENCH_OUT names a directory of its own for the outputs and timings (runs side by side).
out="${VN_BENCH_OUT:-$data/out}"
mkdir -p "$out"
copies=${VN_BENCH_COPIES:-0}
if [ "$copies" -gt 0 ]; then
    mkdir -p "$out/copies"
    k=0
    for b in "$vn" ${VN_BENCH_BASE:-}; do
        for ((c = 0; c < copies; c++)); do cp "$b" "$out/copies/$k-$c"; done
        k=$((k + 1))
    done
fi
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
pin=${VN_BENCH_CPU_CORE:-}

# run_case <case> <cwd> <name=command>...: every command runs $runs times in turns; prints one row
# per tool and vn's ratio to the fastest peer. Commands run under bash -c in <cwd>.
only=${VN_BENCH_CASES:-}
wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }
run_case() {
    local case=$1 cwd=$2
    wanted "$case" || return 0
    shift 2
    local names=() cmds=() bins=() i r
    for entry in "$@"; do
        names+=("${entry%%=*}")
        cmds+=("${entry#*=}")
        bins+=("$([ "${entry%%=*}" = vn ] && echo 0 || true)")
        if [ -n "${VN_BENCH_BASE:-}" ] && [ "${entry%%=*}" = vn ]; then
            local b k=1 vncmd=${entry#*=}
            for b in $VN_BENCH_BASE; do
                names+=("vn-base$([ $k = 1 ] || echo $k)")
                cmds+=("${vncmd//$vn/$b}")
                bins+=("$k")
                k=$((k + 1))
            done
        fi
    done
    declare -A times mem
    # A case whose first runs all take under 0.2 s gets five times the runs: its medians are a few
    # milliseconds apart, about what one run's noise is.
    local total=$runs
    for ((r = 1; r <= total; r++)); do
        local order=("${!names[@]}")
        [ "$copies" -gt 0 ] && mapfile -t order < <(printf '%s\n' "${!names[@]}" | shuf)
        for i in "${order[@]}"; do
            local n=${names[$i]} cmd=${cmds[$i]} s e m
            if [ "$copies" -gt 0 ] && [ -n "${bins[$i]}" ]; then
                local own=$vn
                [ "${bins[$i]}" = 0 ] || own=$(echo $VN_BENCH_BASE | cut -d' ' -f"${bins[$i]}")
                cmd=${cmd//$own/$out/copies/${bins[$i]}-$((r % copies))}
            fi
            s=$(date +%s%N)
            (cd "$cwd" && ${pin:+taskset -c "$pin"} /usr/bin/time -f '%M %U %S' -o "$out/mem" bash -c "$cmd" \
                >"$out/$case.$n" 2>/dev/null) || true
            e=$(date +%s%N)
            m=$(tail -1 "$out/mem" | cut -d' ' -f1)
            if [ -n "${VN_BENCH_CPU:-}" ]; then
                times[$n]+="$(tail -1 "$out/mem" | awk '{printf "%d", ($2 + $3) * 1000000}') "
            else
                times[$n]+="$(((e - s) / 1000)) "
            fi
            [ -z "${mem[$n]:-}" ] || [ "$m" -gt "${mem[$n]}" ] && mem[$n]=$m
        done
        if [ "$r" = 1 ]; then
            local slowest=0 n
            for n in "${names[@]}"; do
                [ "${times[$n]%% *}" -gt "$slowest" ] && slowest=${times[$n]%% *}
            done
            [ "$slowest" -lt 200000 ] && total=$((runs * 5))
        fi
    done
    local best= bestn=
    for n in "${names[@]}"; do
        local t
        t=$(printf '%s\n' ${times[$n]} | median)
        times[$n]=$t
        if [[ "$n" != vn && "$n" != vn-base* && "$n" != rg-mmap ]] && { [ -z "$best" ] || [ "$t" -lt "$best" ]; }; then
            best=$t
            bestn=$n
        fi
    done
    for n in "${names[@]}"; do
        local ratio= m
        [[ "$n" = vn || "$n" = vn-base* ]] &&
            ratio=$(awk -v a="${times[$n]}" -v b="$best" 'BEGIN{printf "%.2f (vs %s)", a / b, "'"$bestn"'"}')
        if [ "$n" = vn ]; then
            for m in "${names[@]}"; do
                [[ "$m" = vn-base* ]] || continue
                ratio+=$(awk -v a="${times[vn]}" -v b="${times[$m]}" 'BEGIN{printf "  %.2f (vs %s)", a / b, "'"$m"'"}')
            done
        fi
        printf '%-22s %-16s %8.3f %9.1f  %s\n' "$case" "$n" "$(awk -v t="${times[$n]}" 'BEGIN{print t/1000000}')" \
            "$(awk -v m="${mem[$n]}" 'BEGIN{print m/1024}')" "$ratio"
    done
}
same() { # same <case> <tool> <tool> [sorted|lines]
    wanted "$1" || return 0
    if [ "${4:-}" = sorted ]; then
        cmp -s <(sort "$out/$1.$2") <(sort "$out/$1.$3")
    elif [ "${4:-}" = lines ]; then
        # vn prints a line once per match on it, the others once.
        cmp -s <(uniq "$out/$1.$2") <(uniq "$out/$1.$3")
    else
        cmp -s "$out/$1.$2" "$out/$1.$3"
    fi || echo "OUTPUT DIFFERS: $1: $2 vs $3" >&2
}

rg1="rg -j1 --no-heading --no-filename"
# vn prints a line per match (empty with -o:) and its total last. Like every peer's, its output goes
# to a file while it is timed; the total is taken from that file afterwards. (Passing the lines
# through a pipe to a program that picks the total cost more than the search itself on dense rows:
# on small.c -r:e, 12 ms to a file, 20 ms through awk.)
totals() { # totals <case>: reduces vn's outputs of <case> to the number of matches
    wanted "$1" || return 0
    local n
    for n in vn vn-base vn-base2 vn-base3; do
        [ -f "$out/$1.$n" ] || continue
        # No total line: vn found nothing (it prints nothing then).
        awk '/^## total find/ {print $4; t = 1} END {if (!t) print 0}' "$out/$1.$n" >"$out/$1.$n.total"
        mv "$out/$1.$n.total" "$out/$1.$n"
    done
}
printf '%-22s %-16s %8s %9s  %s\n' case tool "median s" "peak MiB" "vn / fastest reading peer, vn / vn-base"

run_case rare "$data" "vn=$vn $big -f:PM_RESUME -o:l:c" "grep=grep -n -F PM_RESUME $big" \
    "rg-mmap=$rg1 -n -F PM_RESUME $big" "rg-nommap=$rg1 --no-mmap -n -F PM_RESUME $big" \
    "ugrep=ugrep -J1 -n -F PM_RESUME $big"
same rare vn grep lines; same rare vn rg-nommap lines; same rare vn ugrep lines

run_case frequent "$data" "vn=$vn $big -f:return -o:B:k" "grep=grep -F -o -b return $big" \
    "rg-mmap=$rg1 -F -o -b return $big" "rg-nommap=$rg1 --no-mmap -F -o -b return $big" \
    "ugrep=ugrep -J1 -F -o -b return $big"
same frequent vn grep

run_case case-insensitive "$data" "vn=$vn $big -fic:pm_resume -o:l:c" "grep=grep -n -i -F pm_resume $big" \
    "rg-mmap=$rg1 -n -i -F pm_resume $big" "rg-nommap=$rg1 --no-mmap -n -i -F pm_resume $big" \
    "ugrep=ugrep -J1 -n -i -F pm_resume $big"
same case-insensitive vn grep lines

run_case count "$data" "vn=$vn $big -f:return -tmc -o:" "grep=grep -c -F return $big" \
    "rg-mmap=$rg1 -c -F return $big" "rg-nommap=$rg1 --no-mmap -c -F return $big" \
    "ugrep=ugrep -J1 -c -F return $big"
totals count

run_case line-range "$data" "vn=$vn $big -l:4000000-4000100" "sed=sed -n '4000000,4000100p;4000100q' $big" \
    "grep=grep -m 4000100 '' $big | tail -n +4000000" \
    "rg-nommap=$rg1 --no-mmap -m 4000100 --no-line-number '' $big | tail -n +4000000" \
    "ugrep=ugrep -J1 -m 4000100 '' $big | tail -n +4000000"
same line-range vn sed

run_case tree "$data" "vn=$vn -s '$tree/*.c' -f:PM_RESUME -o:F:c" \
    "grep=grep -r -F --include='*.c' PM_RESUME $tree" "rg-nommap=rg -j1 --no-mmap --no-heading -F -g '*.c' PM_RESUME $tree" \
    "ugrep=ugrep -J1 -r -F --include='*.c' PM_RESUME $tree"
same tree vn grep sorted

run_case stdin "$data" "vn=cat $big | $vn -f:PM_RESUME" "grep=cat $big | grep -F PM_RESUME" \
    "rg-nommap=cat $big | rg -j1 --no-mmap -F PM_RESUME" "ugrep=cat $big | ugrep -J1 -F PM_RESUME"
same stdin vn grep
# The pipe counted through: the reads and the writer's pace are all there is to it (every match
# counted, the totals compared).
run_case stdin-count "$data" "vn=cat $big | $vn -f:PM_RESUME -tmc -o:" "grep=cat $big | grep -c -F PM_RESUME" \
    "rg-nommap=cat $big | rg -j1 --no-mmap -c -F PM_RESUME" "ugrep=cat $big | ugrep -J1 -c -F PM_RESUME"
totals stdin-count
same stdin-count vn grep; same stdin-count vn rg-nommap

# A pipe delivers the long line a read at a time: the search goes on where the last read left it.
# (ugrep prints only a part of so long a line: it is left out.)
run_case stdin-long-line "$data" "vn=cat $longline | $vn -stdin -f:PM_RESUME" \
    "grep=cat $longline | grep -F PM_RESUME" "rg-nommap=cat $longline | rg -j1 --no-mmap -F PM_RESUME"
same stdin-long-line vn grep; same stdin-long-line vn rg-nommap
run_case stdin-long-line-re "$data" "vn=cat $longline | $vn -stdin -r:'[A-Z]+_RESUME'" \
    "grep=cat $longline | grep -E '[A-Z]+_RESUME'" "rg-nommap=cat $longline | rg -j1 --no-mmap '[A-Z]+_RESUME'"
same stdin-long-line-re vn grep; same stdin-long-line-re vn rg-nommap

run_case 8000-names "$many" "vn=$vn *.txt -f:PM_RESUME -o:f:c" "grep=grep -F PM_RESUME *.txt" \
    "rg-nommap=rg -j1 --no-mmap --no-heading -F PM_RESUME *.txt" "ugrep=ugrep -J1 -F PM_RESUME *.txt"
same 8000-names vn grep sorted

# Regular expressions: every match with its offset, so that vn and grep -E print the same lines.
regex_case() { # regex_case <case> <vn switch> <pattern> [-i]
    local case=$1 sw=$2 pat=$3 i=${4:-}
    run_case "$case" "$data" "vn=$vn $big $sw'$pat' -o:B:k" "grep=grep -E $i -o -b -e '$pat' $big" \
        "rg-mmap=$rg1 $i -o -b -e '$pat' $big" "rg-nommap=$rg1 --no-mmap $i -o -b -e '$pat' $big" \
        "ugrep=ugrep -J1 $i -o -b -e '$pat' $big"
    same "$case" vn grep
}
regex_case re-resume -r: '[A-Z]+_RESUME'
regex_case re-mutex -r: 'mutex_(un)?lock'
regex_case re-static -r: 'static (int|void) [a-z_]+\('
regex_case re-nocase -ric: 'pm_resume' -i

# Patterns without a literal at their start, or with one only inside, and patterns whose matches can
# cross a line end: every match counted (vn's total, the peers' matching lines: the outputs are
# not compared).
count_case() { # count_case <case> <vn switch> <pattern> [-i]
    local case=$1 sw=$2 pat=$3 i=${4:-}
    run_case "$case" "$data" "vn=$vn $big $sw'$pat' -tmc -o:" "grep=grep -c -E $i -e '$pat' $big" \
        "rg-mmap=$rg1 -c $i -e '$pat' $big" "rg-nommap=$rg1 --no-mmap -c $i -e '$pat' $big" \
        "ugrep=ugrep -J1 -c $i -e '$pat' $big"
    totals "$case"
}
count_case re-upper-digits -r: '[A-Z]{4}[0-9]{4}'
count_case re-inner-q -r: '[a-z]+_[0-9]+q'
count_case re-space-zq -r: '\w+\s+\w+zq'
count_case re-float -r: '[0-9]+\.[0-9]+e[0-9]'
count_case re-nocase-noliteral -ric: '[a-z]{4}[0-9]{4}' -i
# Runs of classes whose only strings are single bytes, frequent in program text.
count_case re-class-upper-lower -r: '[A-Z]{3}_[a-z]{3}'
count_case re-class-x-y -r: 'x[a-f][0-9]y'
count_case re-class-digits -r: '[a-z]_[0-9]{2}'
# "." takes a newline: grep reads the file as one line (-z), ripgrep as one multi-line text.
run_case re-dot-newline "$data" "vn=$vn $big -rnnl:'foo.bar' -tmc -o:" \
    "grep=grep -z -c -E -e 'foo.bar' $big" "rg-mmap=$rg1 -U -c -e '(?s)foo.bar' $big" \
    "rg-nommap=$rg1 --no-mmap -U -c -e '(?s)foo.bar' $big"
totals re-dot-newline

# Dense matches: every tool prints only its number of matches (vn's total; grep's -o lines counted;
# ripgrep and ugrep count matches with -o -c), and the numbers are compared. <peer pattern> is the
# same search in the peers' syntax where vn's advanced syntax differs.

dense_case() { # dense_case <case> <file> <vn switch> <pattern> [peer pattern] [-i]
    local case=$1 file=$2 sw=$3 pat=$4 ppat=${5:-$4} i=${6:-}
    # ripgrep's \b would take the letters of other scripts as word characters: ask for bytes.
    local rpat=${ppat//\\b/(?-u:\\b)}
    run_case "$case" "$data" "vn=$vn $file $sw'$pat' -tmc -o:" \
        "grep=grep -E $i -o -e '$ppat' $file | wc -l" "rg-mmap=$rg1 $i -o -c -e '$rpat' $file" \
        "rg-nommap=$rg1 --no-mmap $i -o -c -e '$rpat' $file" "ugrep=ugrep -J1 $i -o -c -e '$ppat' $file"
    totals "$case"
    # ripgrep prints no count where nothing matched.
    local n
    for n in rg-mmap rg-nommap; do
        if wanted "$case" && [ ! -s "$out/$case.$n" ]; then echo 0 >"$out/$case.$n"; fi
    done
    same "$case" vn grep; same "$case" vn rg-nommap; same "$case" vn ugrep
}
dense_case dense-line-0x "$data/d1.txt" -r: '0x'
dense_case dense-line-def "$data/d1.txt" -r: 'def'
run_case dense-line-f0x "$data" "vn=$vn $data/d1.txt -f:0x -tmc -o:" \
    "grep=grep -F -o 0x $data/d1.txt | wc -l" "rg-mmap=$rg1 -F -o -c 0x $data/d1.txt" \
    "rg-nommap=$rg1 --no-mmap -F -o -c 0x $data/d1.txt" "ugrep=ugrep -J1 -F -o -c 0x $data/d1.txt"
totals dense-line-f0x
same dense-line-f0x vn grep; same dense-line-f0x vn rg-nommap
dense_case dense-hex "$data/hex.txt" -r: '0x[0-9a-f]{8}'
dense_case dense-hex-big "$big" -r: '0x[0-9a-f]{8}'
dense_case dense-e "$small" -r: 'e'
dense_case dense-word "$small" -r: '[a-z]+'
dense_case dense-nocase-word "$small" -ric: 'return' '' -i
dense_case dense-word-end "$small" -r: '***:[a-z]+\y' '[a-z]+\b'
dense_case dense-e-word-end "$small" -r: '***:e\M' 'e\b'
dense_case dense-classes "$big" -ric: '[a-z]{4}[0-9]{4}' '' -i
dense_case dense-abecd-e "$data/abecd.txt" -r: 'e'
dense_case dense-abecd-alt "$data/abecd.txt" -r: '(ab|cd)'
dense_case dense-e-or-qz "$c100" -r: 'e|QZ'
dense_case dense-long-line "$data/longdense.txt" -r: '0x[0-9a-f]+'
# A blank (one byte of two) in nearly every line and a match in most: a search that goes to the
# engine for each match pays about the text up to it, not the lines ahead.
dense_case dense-blank-word "$small" -r: '[[:blank:]][a-z]+[[:blank:]]'
# Alternations of many words, every match counted: whose matches begin with one of a set of strings
# that no one string of the matches narrows (C library calls, C statement keywords, POSIX calls),
# and levels of a log.
words30='memcpy|memmove|memset|memcmp|strlen|strcmp|strncmp|strcpy|strncpy|strcat|strchr|strrchr|strstr|sprintf|snprintf|printf|fprintf|fopen|fclose|fread|fwrite|fseek|ftell|fflush|malloc|calloc|realloc|free|abort|exit'
keywords='if|else|while|for|switch|case|break|continue|return|goto|do|default'
posix50='open|close|read|write|lseek|fstat|stat|lstat|mmap|munmap|fork|execve|waitpid|pipe|dup2|chdir|getcwd|mkdir|rmdir|unlink|rename|chmod|chown|kill|signal|sigaction|select|poll|socket|bind|listen|accept|connect|send|recv|sendto|recvfrom|setsockopt|getsockopt|fcntl|ioctl|getpid|getppid|getuid|geteuid|setuid|setgid|nanosleep|clock_gettime|gettimeofday'
dense_case alt-30-words "$big" -r: "$words30"
dense_case alt-30-words-nocase "$big" -ric: "$words30" '' -i
dense_case alt-keywords "$big" -r: "$keywords"
dense_case alt-50-posix "$big" -r: "$posix50"
# Beside the lists of plain words that are built without the parser: two words, a class or an
# anchor in one branch, and the words between word boundaries.
dense_case alt-2-words "$big" -r: 'memcpy|return'
dense_case alt-class-branch "$big" -r: 'if|else|[a-z]hile|for|switch|case'
dense_case alt-anchor-branch "$big" -r: '^if|else|while|for|switch|case'
dense_case alt-bounded-words "$big" -r: '***:\y(if|else|while|for|switch|case|return|goto)\y' \
    '\b(if|else|while|for|switch|case|return|goto)\b'
dense_case alt-log-level "$data/log.txt" -r: '(ERROR|WARN|INFO|DEBUG)[: ]'
# Large alternations of the large file's own words, every match counted: 150 words of real C headers
# (frequent identifiers and words of comments), exact and ignoring case; and 926 words, every second
# of the 2,000 most frequent identifiers of five letters or more in the first 100 MB of real C
# headers, those that begin another of them left out (so that a search that prefers the first
# alternative finds what the longest does). grep takes about 2.5 s per 20 MB on the second: it is
# left out there.
words150=''
words150+='return|typedef|include|ifndef|static|format|clang|param|public|namespace|false|number|iterator|'
words150+='pointer|target|nullptr|tname|method|index|__cplusplus|first|object|bytes|instruction|noexcept|'
words150+='__last|assert|block|range|private|callback|without|value_type|following|library|current|empty|'
words150+='array|hexagon|point|table|returned|state|pname|undef|context|insert|itname|contains|valid|argument|'
words150+='lastpos|instructions|provided|pragma|options|certificate|reason|compliance|operation|check|constant|'
words150+='message|option|passlen|handle|would|linux|useful|integer|modify|macro|characters|requires|indent|'
words150+='already|basic|points|chain|status|required|expression|cannot|description|encoding|underlying|'
words150+='issuer|copies|published|purpose|details|saltlen|files|event|group|policy|special|compare|protected|'
words150+='doesn|global|fname|pointers|print|below|protocol|allocator|depth|__str|created|verify|analysis|'
words150+='allow|directly|contents|break|frame|currently|allocated|thread|generated|shared_ptr|entries|'
words150+='actual|included|containing|itself|__begin|relative|warranty|takes|might|actually|shared|unused|'
words150+='serial|local|constants|graph|helper|responsible|riscv|srv_ctx|requested|including|glyph|indicate|'
words150+='__value|decltype|methods|'
words150=${words150%|}
words926=''
words926+='typedef|extern|ifndef|class|format|freefunc|size_t|string|clang|defined|using|GLenum|field|copyfunc|'
words926+='ifdef|operator|pointer|should|stable|Returns|namespace|tname|default|virtual|uint32_t|__cplusplus|'
words926+='index|values|X509_CRL|X509_ALGOR|IDENTIFIER|bytes|given|Apache|sizeof|first|propq|constexpr|'
words926+='Copyright|OPENSSL_NO_DEPRECATED_3_0|StringRef|X509_STORE_CTX|GLAPI|specified|OPENSSL_sk_deep_copy|'
words926+='OPENSSL_sk_delete_ptr|OPENSSL_sk_free|OPENSSL_sk_is_sorted|OPENSSL_sk_new_null|OPENSSL_sk_pop|'
words926+='OPENSSL_sk_push|OPENSSL_sk_set_cmp_func|OPENSSL_sk_sort|OPENSSL_sk_value|OPENSSL_sk_find_all|'
words926+='OPENSSL_sk_reserve|SKM_DEFINE_STACK_OF_INTERNAL|int32_t|input|__first|LICENSE|returned|vector|'
words926+='X509_ATTRIBUTE|APIENTRY|following|X509_VERIFY_PARAM|OpenSSL|macros|SSL_SESSION|ASN1_VALUE|ossl_inline|'
words926+='ASN1_TYPE|uint8_t|without|GLfloat|X509_REQ|address|These|program|assert|context|brief|EXTERN|'
words926+='X509_LOOKUP|reserved|after|LHASH_OF|EVP_MD|Public|empty|interp|BIO_METHOD|above|UErrorCode|Rights|'
words926+='ERR_raise_data|Identifier|match|parameter|where|element|itname|certificate|options|SSL_CIPHER|'
words926+='lastpos|X509_OBJECT|explicit|Authors|GENERAL_NAME|Software|compliance|CARD16|Error|exception|'
words926+='entry|OPENSSL_LHASH|example|_CharT|ArrayRef|friend|UnicodeString|whether|supported|single|check|'
words926+='instead|stack|Generated|integer|double|Display|static_cast|hexagon|available|signature|different|'
words926+='__u64|GL_APIENTRY|stream|possible|X509_NAME_ENTRY|points|raw_ostream|SSL_METHOD|OSSL_CMP_MSG|'
words926+='variable|Support|compatibility|module|DECLARE_ASN1_DUP_FUNCTION|PKCS8_PRIV_KEY_INFO|OCSP_CERTID|'
words926+='Makefile|found|encoding|errors|OCSP_SINGLERESP|XMLPUBFUN|Optional|_Compare|constant|_ExecutionPolicy|'
words926+='prompt|access|DECLARE_ASN1_ITEM|OCSP_ONEREQ|Exceptions|based|associated|maximum|already|Foundation|'
words926+='display|invalid|OPENSSL_STACK|const_iterator|means|failure|Offset|objects|created|details|__u16|'
words926+='U_EXPORT2|required|Index|PyAPI_FUNC|server|device|later|mp_int|Constant|PKCS12|ADMISSIONS|SRP_user_pwd|'
words926+='requires|session|calling|expression|height|within|allocated|below|OSSL_CMP_PKISI|special|OPENSSL_NO_STDIO|'
words926+='through|policy|Result|structures|arguments|MachineInstr|description|property|command|PKCS7_RECIP_INFO|'
words926+='unicode|codes|attributes|common|fname|equal|SSL_COMP|multiple|defines|__attribute__|__THROW|'
words926+='U_CAPI|fatal|window|__pos|ASN1_ITEM_rptr|currently|ticket|TwoCurve|verify|copies|Number|MERCHANTABILITY|'
words926+='image|containing|binary|APInt|callbacks|archs|doesn|trust|ESS_CERT_ID|GENERAL_SUBTREE|could|'
words926+='takes|published|definitions|protocol|documentation|ASN1_PCTX|PURPOSE|ACCESS_DESCRIPTION|IPAddressOrRange|'
words926+='POLICYQUALINFO|PARTICULAR|MachineBasicBlock|limit|present|protected|X509_INFO|indicate|__lhs|'
words926+='CTLOG_STORE|itself|ASIdOrRange|SXNETID|ossl_check_ADMISSIONS_sk_type|ossl_check_ASN1_GENERALSTRING_sk_type|'
words926+='ossl_check_ASN1_OBJECT_sk_type|ossl_check_ASN1_STRING_sk_type|ossl_check_ASN1_UTF8STRING_sk_type|'
words926+='ossl_check_BIO_sk_type|ossl_check_CMS_RecipientInfo_sk_type|ossl_check_CMS_SignerInfo_sk_type|'
words926+='ossl_check_CTLOG_sk_type|ossl_check_ESS_CERT_ID_V2_sk_type|ossl_check_GENERAL_NAMES_sk_type|'
words926+='ossl_check_GENERAL_SUBTREE_sk_type|ossl_check_IPAddressOrRange_sk_type|ossl_check_OCSP_ONEREQ_sk_type|'
words926+='ossl_check_OCSP_SINGLERESP_sk_type|ossl_check_OPENSSL_CSTRING_sk_type|ossl_check_OSSL_CMP_CERTREPMESSAGE_sk_type|'
words926+='ossl_check_OSSL_CMP_CERTSTATUS_sk_type|ossl_check_OSSL_CMP_PKISI_sk_type|ossl_check_OSSL_CRMF_MSG_sk_type|'
words926+='ossl_check_PKCS7_RECIP_INFO_sk_type|ossl_check_PKCS7_sk_type|ossl_check_POLICYQUALINFO_sk_type|'
words926+='ossl_check_PROFESSION_INFO_sk_type|ossl_check_SRP_gN_cache_sk_type|ossl_check_SRP_user_pwd_sk_type|'
words926+='ossl_check_SSL_CIPHER_sk_type|ossl_check_SXNETID_sk_type|ossl_check_X509V3_EXT_METHOD_sk_type|'
words926+='ossl_check_X509_ATTRIBUTE_sk_type|ossl_check_X509_EXTENSION_sk_type|ossl_check_X509_LOOKUP_sk_type|'
words926+='ossl_check_X509_NAME_sk_type|ossl_check_X509_POLICY_NODE_sk_type|ossl_check_X509_REVOKED_sk_type|'
words926+='ossl_check_X509_VERIFY_PARAM_sk_type|ossl_check_void_sk_type|right|query|sigAlgs|aarch64|_Base|'
words926+='actually|stored|build|alias|OPENSSL_FILE|volatile|OPENSSL_LINE|CMS_RevocationInfoChoice|SRP_gN_cache|'
words926+='distributed|region|implied|ClientData|operands|generated|future|responsible|LETTER|entries|_M_data|'
words926+='numbers|alignment|serial|avoid|SRTP_PROTECTION_PROFILE|frame|OSSL_CMP_CERTRESPONSE|_seq_tt|database|'
words926+='opensslconf|driver|_ForwardIterator2|related|_OutputIterator|existing|random|parsing|additional|'
words926+='LLVMValueRef|results|still|unknown|Window|INCLUDING|ASN1_TFLG_OPTIONAL|allows|testing|Tk_Window|'
words926+='conditions|__restrict|enabled|static_assert|WPACKET|provides|permission|implemented|handshake|'
words926+='__internal|analysis|original|socket|__str|clientData|Object|float|warranty|continue|undefined|'
words926+='changes|First|There|constructed|amdgcn|Define|parent|enough|extra|routines|changed|label|iteration|'
words926+='__exec|supports|platform|x0001|minimum|ownership|ASN1_ITEM_start|NAMING_AUTHORITY|shared_ptr|'
words926+='expected|allocation|inserted|texture|cases|record|__last1|deleted|NCURSES_EXPORT|comparison|'
words926+='gnutls_datum_t|__begin|__le32|reqType|contained|appropriate|i2d_of_void|_Iterator|until|SECStatus|'
words926+='successful|necessary|keylen|conversion|ASN1_EX_TYPE|CONF_IMODULE|ext_type|effect|positive|occurred|'
words926+='validation|LLVMContext|algorithms|digest|makes|Pointer|char_type|according|selector|large|container|'
words926+='configuration|_Allocator|x8000|amount|backward|versions|Address|erase|replace|settings|__gnu_cxx|'
words926+='Values|identity|interval|DAMAGES|licenses|_DifferenceType|reader|GLfixed|__value|OCSP_RESPONSE|'
words926+='BlockT|md_type|fails|parsed|ASIdentifiers|BIO_ADDRINFO|IPAddrBlocks|_compfunc|o_type|ossl_check_CONF_VALUE_lh_type|'
words926+='ossl_check_OPENSSL_CSTRING_lh_type|specify|avx512|Macro|OPENSSL_LINUX|predicate|Strings|others|'
words926+='includes|handler|Locale|CodeGen|dummy|beginning|Group|derived|EVP_PKEY_CTX|MDNode|declarations|'
words926+='Attribute|respectively|implementations|tables|LIABILITY|Intrinsic|things|bool_t|disabled|x0002|'
words926+='result_type|throw|Format|inside|normally|OSSL_PARAM|complete|desired|SSL_want|wrapper|Source|'
words926+='pointed|events|marked|_IOWR|ASN1_ADB|Allow|NETSCAPE_SPKI|asn1_ps_func|scalar|representation|'
words926+='verification|depending|offsetof|__gnu_parallel|Header|considered|DebugInfo|invoked|internalformat|'
words926+='x4000|milliseconds|Alignment|compatible|Stream|features|calendar|Description|malloc|processed|'
words926+='Suite|runtime|wchar_t|starts|ENGINE|V8_INLINE|returning|LIABLE|__tmp|WHETHER|statement|accept|'
words926+='POSIX|char16_t|x0004|COB_EXPIMP|MeasureUnit|onoff|utility|whose|applications|uintptr_t|nothing|'
words926+='semantics|Class|general|total|EXPLICIT|headers|p8inf|BIO_ptr_ctrl|OPENSSL_NO_SOCK|argtype|ossl_check_ACCESS_DESCRIPTION_type|'
words926+='ossl_check_ASIdOrRange_type|ossl_check_ASN1_INTEGER_type|ossl_check_ASN1_STRING_TABLE_type|ossl_check_ASN1_TYPE_type|'
words926+='ossl_check_ASN1_VALUE_type|ossl_check_CMS_RecipientEncryptedKey_type|ossl_check_CMS_RevocationInfoChoice_type|'
words926+='ossl_check_CONF_VALUE_type|ossl_check_DIST_POINT_type|ossl_check_ESS_CERT_ID_type|ossl_check_GENERAL_NAME_type|'
words926+='ossl_check_IPAddressFamily_type|ossl_check_OCSP_CERTID_type|ossl_check_OCSP_RESPID_type|ossl_check_OPENSSL_BLOCK_type|'
words926+='ossl_check_OPENSSL_STRING_type|ossl_check_OSSL_CMP_CERTRESPONSE_type|ossl_check_OSSL_CMP_ITAV_type|'
words926+='ossl_check_OSSL_CRMF_CERTID_type|ossl_check_PKCS12_SAFEBAG_type|ossl_check_PKCS7_SIGNER_INFO_type|'
words926+='ossl_check_POLICYINFO_type|ossl_check_POLICY_MAPPING_type|ossl_check_SCT_type|ossl_check_SRP_gN_type|'
words926+='ossl_check_SRTP_PROTECTION_PROFILE_type|ossl_check_SSL_COMP_type|ossl_check_UI_STRING_type|ossl_check_X509_ALGOR_type|'
words926+='ossl_check_X509_CRL_type|ossl_check_X509_INFO_type|ossl_check_X509_NAME_ENTRY_type|ossl_check_X509_OBJECT_type|'
words926+='ossl_check_X509_PURPOSE_type|ossl_check_X509_TRUST_type|ossl_check_X509_type|px509|slist|MP_WUR|'
words926+='execution|produce|namelen|manager|_Predicate|holds|extended|Signature|references|previously|'
words926+='compiled|Since|capacity|_M_impl|times|Isolate|anything|SQLite|states|requirements|determines|'
words926+='loaded|appended|packets|Write|having|TypeIndex|indices|Allocator|Input|providers|NodeRef|Triple|'
words926+='iterator_range|cookie|sequenceNumber|initialized|cob_field|rather|layout|opaque|separator|Analysis|'
words926+='Standard|Internal|precompiled|minsize|three|allocator_type|initializer_list|release|OPENSSL_INIT_SETTINGS|'
words926+='X509_EXTENSIONS|branch|_IIter1|ASN1_TFLG_EMBED|ASN1_TFLG_SET_OF|BIO_TYPE_DESCRIPTOR|CRYPTO_THREAD_LOCAL|'
words926+='OPENSSL_BLOCK|OPENSSL_LH_doall|OPENSSL_LH_free|OPENSSL_LH_new|OPENSSL_LH_node_usage_stats_bio|'
words926+='OPENSSL_LH_retrieve|RFC2253|_ch_tt|log_id|substring|domain|doing|PRBool|mdnid|x10000|reverse_iterator|'
words926+='Storage|primeCurve|userspace|dwarf|xmlNodePtr|PreservedAnalyses|ciphers|registered|UChar32|diagnostic|'
words926+='power|Predicate|endian|lhash|__len|front|legacy|compression|implements|therefore|TargetOpcode|'
words926+='Construct|OTHERWISE|security|Permission|intended|x0040|Count|dependent|GLintptr|buffers|ostream|'
words926+='destroy|templates|_Size|ios_base|warning|GlobalValue|Deprecated|threads|vendor|language|updated|'
words926+='converted|ULong|engine|Matcher|wrong|permitted|x0100|const_cast|escaping|fallback|_IIter2|cause|'
words926+='Types|owned|ordering|BN_CTX|pem_password_cb|Maximum|typically|Given|_Xconst|errno|x0010|However|'
words926+='converter|bufSize|printed|transpose|DECLARE_ASN1_ENCODE_FUNCTIONS_only_attr|properly|STRING|'
words926+='ignore|layer|x0020|exported|round|Range|SSLv3|getOpcode|represented|swapByteOrder|Caller|EVP_CIPHER_CTX|'
words926+='eline|tuple|mutable|words|_M_ptr|disclaimer|SHA256|idlen|maxsize|x0200|BIO_CLOSE|BIO_C_SET_ACCEPT|'
words926+='CRYPTO_THREAD_ID|IMPLICIT|OPENSSL_LH_get_down_load|OSSL_CRMF_PKIPUBLICATIONINFO|bcont|dcont|'
words926+='selname|tblname|U_SHOW_CPLUSPLUS_API|debugging|Options|selected|Label|assignment|samples|epoch|'
words926+='Redistributions|_Hashtable|applied|DataRefImpl|cstdint|CallInst|systems|category|enumeration|'
words926+='Always|DominatorTree|interfaces|PRFileDesc|hardware|initialization|pErrorCode|x86_64|x0400|__middle|'
words926+='concept|together|_ValueType|SUnit|apply|password|blocking|possibly|collation|CAPITAL|InstructionCost|'
words926+='bundle|JITDylib|entire|something|highest|functionality|Determine|precision|handles|ZORRO_ID|'
words926+='behaviour|buflen|generation|barrier|optimization|passing|Functions|smaller|creating|Calendar|'
words926+='Information|direction|UV_EXTERN|significant|MachO|keyid|ASCII|resources|DenseMapInfo|Example|'
words926+='Python|compilers|locking|describing|independent|scheme|Called|__s32|envPtr|CHECKED_PTR_OF|distance|'
words926+='operating|Derived|STRUCT_FOR_ID|Table|child|pubkey|Reference|cursor|OPENSSL_sk_compfunc|finished|'
words926+='u_int|WINDOW|helps|ASN1_i2d_bio_of|__mem|project|Under|_RealType|separate|purposes|however|SSL_get_current_cipher|'
words926+='filesystem|sections|appendTo|parts|OPENSSL_LH_HASHFUNC|v3_ext_ctx|GLuint64EXT|close_flag|object_name|'
words926+='ASN1_ITYPE_SEQUENCE|BIO_CB_RETURN|BIO_C_SET_CONNECT|BIO_info_cb|B_ASN1_BMPSTRING|CONF_MODULE|'
words926+='DIST_POINT_NAME|ESS_ISSUER_SERIAL|ESS_SIGNING_CERT_V2|OPENSSL_LH_DOALL_FUNC|OSSL_CMP_PKIHEADER|'
words926+='OTHERNAME|PKCS7_ENC_CONTENT|SSL_CTRL_CHAIN|SSL_CTRL_MODE|'
words926=${words926%|}
dense_case alt-150-words "$big" -r: "$words150"
# Ignoring case, ripgrep counts 30 more in the real C headers (it takes the first alternative that
# matches, not the longest, and the list holds words that begin others): its count is not compared.
run_case alt-150-words-nocase "$data" "vn=$vn $big -ric:'$words150' -tmc -o:" \
    "grep=grep -E -i -o -e '$words150' $big | wc -l" "rg-mmap=$rg1 -i -o -c -e '$words150' $big" \
    "rg-nommap=$rg1 --no-mmap -i -o -c -e '$words150' $big" "ugrep=ugrep -J1 -i -o -c -e '$words150' $big"
totals alt-150-words-nocase
same alt-150-words-nocase vn grep; same alt-150-words-nocase vn ugrep
run_case alt-926-words "$data" "vn=$vn $big -r:'$words926' -tmc -o:" \
    "rg-mmap=$rg1 -o -c -e '$words926' $big" "rg-nommap=$rg1 --no-mmap -o -c -e '$words926' $big" \
    "ugrep=ugrep -J1 -o -c -e '$words926' $big"
totals alt-926-words
same alt-926-words vn rg-nommap; same alt-926-words vn ugrep

# Alternations of thousands of words, every match counted: the large file's frequent identifiers
# (bench/words_of.py writes the list once per large file); 200, 2,000 (exact and ignoring case) and
# 10,000 of them. grep takes minutes on these: it is left out; a build that takes longer than 300 s
# is stopped.
wordlist="$data/words-$(basename "$big").txt"
if wanted alt-200-words || wanted alt-2000-words || wanted alt-2000-words-nocase || wanted alt-10000-words; then
    [ -s "$wordlist" ] || "$root/bench/words_of.py" "$big" "$wordlist"
    words_alt() { head -"$1" "$wordlist" | paste -sd'|'; }
    for n in 200 2000 10000; do
        alt=$(words_alt $n)
        run_case alt-$n-words "$data" "vn=timeout 300 $vn $big -r:'$alt' -tmc -o:" \
            "rg-nommap=$rg1 --no-mmap -o -c -e '$alt' $big" "ugrep=ugrep -J1 -o -c -e '$alt' $big"
        totals alt-$n-words
        same alt-$n-words vn rg-nommap; same alt-$n-words vn ugrep
    done
    alt=$(words_alt 2000)
    run_case alt-2000-words-nocase "$data" "vn=timeout 300 $vn $big -ric:'$alt' -tmc -o:" \
        "rg-nommap=$rg1 --no-mmap -i -o -c -e '$alt' $big" "ugrep=ugrep -J1 -i -o -c -e '$alt' $big"
    totals alt-2000-words-nocase
    same alt-2000-words-nocase vn rg-nommap; same alt-2000-words-nocase vn ugrep
fi
# Word lists at and past the bounds of the automaton that looks for their beginnings: random
# identifiers of 4 to 8 bytes (2,000, 10,000, exactly as many as it takes, 16,384, and a few more)
# and 20,000 random words of 3 to 5 letters (a pattern argument holds 128 KiB), every match counted,
# on the first 2 MB of the large file (the search) and on one short line (the set-up alone); the
# peak memory column is the list's room. A size at which the time jumps is a fault. grep is left out
# (minutes).
if [ ! -f "$data/wordlists.done" ]; then
    python3 - "$data" <<'EOF2'
import random, sys
r = random.Random(72)
def words(count, lo, hi, first, rest):
    seen, out = set(), []
    while len(out) < count:
        w = r.choice(first) + "".join(r.choice(rest) for _ in range(r.randint(lo, hi) - 1))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out
letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
ids = words(16400, 4, 8, letters, letters + "0123456789_")
for n in (2000, 10000, 16384, 16400):
    open("%s/wordlist-%d.txt" % (sys.argv[1], n), "w").write("|".join(ids[:n]))
lower = "abcdefghijklmnopqrstuvwxyz"
open("%s/wordlist-20000.txt" % sys.argv[1], "w").write("|".join(words(20000, 3, 5, lower, lower)))
EOF2
    head -c 2000000 "$big" >"$data/two.c"
    echo "hello world" >"$data/oneline.txt"
    touch "$data/wordlists.done"
fi
for n in 2000 10000 16384 16400 20000; do
    p="\"\$(cat $data/wordlist-$n.txt)\""
    run_case "words-$n-2mb" "$data" "vn=timeout 300 $vn $data/two.c -r:$p -tmc -o:" \
        "rg-nommap=$rg1 --no-mmap -o -c -e $p $data/two.c" "ugrep=ugrep -J1 -o -c -e $p $data/two.c"
    totals "words-$n-2mb"
    same "words-$n-2mb" vn ugrep
    run_case "words-$n-setup" "$data" "vn=timeout 300 $vn $data/oneline.txt -r:$p -tmc -o:" \
        "rg-nommap=$rg1 --no-mmap -o -c -e $p $data/oneline.txt" "ugrep=ugrep -J1 -o -c -e $p $data/oneline.txt"
    # The same lists without regard to case.
    run_case "words-$n-2mb-nocase" "$data" "vn=timeout 300 $vn $data/two.c -ric:$p -tmc -o:" \
        "rg-nommap=$rg1 --no-mmap -i -o -c -e $p $data/two.c" "ugrep=ugrep -J1 -i -o -c -e $p $data/two.c"
    totals "words-$n-2mb-nocase"
    same "words-$n-2mb-nocase" vn ugrep
    run_case "words-$n-setup-nocase" "$data" "vn=timeout 300 $vn $data/oneline.txt -ric:$p -tmc -o:" \
        "rg-nommap=$rg1 --no-mmap -i -o -c -e $p $data/oneline.txt" \
        "ugrep=ugrep -J1 -i -o -c -e $p $data/oneline.txt"
done

# Word lists of every size from 2,000 to 30,000 words, where the set-up outweighs the search:
# distinct words of 3 bytes (the first of a-z and _, two of a-z, 0-9 and _; at most 36,963 such
# words) and of 4 to 8 bytes of letters, digits and _ (past 16,385 they no longer fit in one
# argument), exact and ignoring case, on one short line (the set-up alone), on 2 MB and, at the
# bound of 16,385, on 20 MB of the large file. bench/word_lists.py writes them.
[ -f "$data/wordlists2.done" ] || {
    "$root/bench/word_lists.py" "$data"
    [ -s "$data/twenty.c" ] || head -c 20000000 "$big" >"$data/twenty.c"
    touch "$data/wordlists2.done"
}
for kind in w3 w48; do
    for n in 2000 10000 16384 16385 20000 30000; do
        [ -s "$data/$kind-$n.txt" ] || continue
        p="\"\$(cat $data/$kind-$n.txt)\""
        texts="oneline.txt:setup two.c:2mb"
        [ $n != 16385 ] || texts+=" twenty.c:20mb"
        for t in $texts; do
            for ic in "" i; do
                c="$kind-$n-${t#*:}${ic:+-nocase}"
                run_case "$c" "$data" "vn=timeout 300 $vn $data/${t%%:*} -r${ic:+ic}:$p -tmc -o:" \
                    "rg-nommap=$rg1 --no-mmap ${ic:+-i} -o -c -e $p $data/${t%%:*}" \
                    "ugrep=ugrep -J1 ${ic:+-i} -o -c -e $p $data/${t%%:*}"
                [ "${t#*:}" = setup ] || { totals "$c"; same "$c" vn ugrep; }
            done
        done
    done
done

# Patterns whose matches begin with one of many short and frequent strings: digits before an
# integer suffix, a digit run before letters, a capital before capitals and digits, a letter before
# digits, and the commonest pairs of letters.
dense_case start-digit-suffix "$big" -r: '***:[0-9]+(UL|ULL|U|L)\y' '[0-9]+(UL|ULL|U|L)\b'
dense_case start-digits-letters "$big" -r: '[0-9]+[a-z]+'
dense_case start-capital-ident "$big" -r: '[A-Z][A-Z0-9_]+'
dense_case start-letter-digits "$big" -r: '[a-z][0-9]+[a-z_]*'
dense_case start-bigrams "$big" -r: '(th|he|in|er|an|re)[a-z]*[0-9]'
# Matches that begin with a run of two sets of bytes, every such run a match: a blank (a real tab,
# which every tool reads alike) before a word, a capital before lower-case letters.
dense_case start-blank-word "$big" -r: "[ $(printf '\t')][a-z]+"
dense_case start-capital-word "$big" -r: '[A-Z][a-z]+'

# One byte out of a set on one long line, a match every 100 bytes: from the file with every offset
# printed, and counted through a pipe.
run_case long-line-set "$data" "vn=$vn $data/yline.txt -r:'[YQ]' -o:B:k" \
    "grep=grep -o -b '[YQ]' $data/yline.txt" "rg-mmap=$rg1 -o -b '[YQ]' $data/yline.txt" \
    "rg-nommap=$rg1 --no-mmap -o -b '[YQ]' $data/yline.txt" "ugrep=ugrep -J1 -o -b '[YQ]' $data/yline.txt"
same long-line-set vn grep
run_case pipe-long-line-set "$data" "vn=cat $data/yline.txt | $vn -stdin -r:'Y|Q' -tmc -o:" \
    "grep=cat $data/yline.txt | grep -E -o 'Y|Q' | wc -l" \
    "rg-nommap=cat $data/yline.txt | $rg1 --no-mmap -o -c 'Y|Q'" "ugrep=cat $data/yline.txt | ugrep -J1 -o -c 'Y|Q'"
totals pipe-long-line-set
same pipe-long-line-set vn grep; same pipe-long-line-set vn rg-nommap; same pipe-long-line-set vn ugrep
# C declarations and statements, every match counted: an array of a basic type (strings that are
# frequent words, a rarer byte), trailing blanks (runs of the most frequent bytes, matches only
# before a newline), and an assignment of a number (a frequent byte required).
dense_case c-array "$big" -r: '(unsigned )?(int|long|short|char) [a-z_]+\[[0-9]+\]'
dense_case c-trailing-blank "$big" -r: '[[:blank:]]+$'
dense_case c-assign-number "$big" -r: '[a-zA-Z_][a-zA-Z0-9_]*[[:blank:]]*=[[:blank:]]*[0-9]+;'
# A back reference, which ripgrep does not take: grep alone.
run_case dense-long-line-backref "$data" "vn=$vn $data/longdense.txt -r:'***:(e) \1?' -tmc -o:" \
    "grep=grep -E -o '(e) \1?' $data/longdense.txt | wc -l"
totals dense-long-line-backref
same dense-long-line-backref vn grep
# Back references with every match printed (grep with its output to a file: to /dev/null it would
# stop at the first): a group of one character and its copies side by side, dense (a and b at
# random) and with one match in 8.8 MB; the same in C sources (dense), and a repeated word there
# (sparse, a group of any length).
backref_case() { # backref_case <case> <file> <vn pattern> [grep pattern]
    run_case "$1" "$data" "vn=$vn $2 -r:'***:$3' -o:B:k" "grep=grep -E -o -b -e '${4:-$3}' $2"
    same "$1" vn grep
}
backref_case backref-ab-triple "$data/ab.txt" '(a|b)\1\1'
backref_case backref-double-letter "$data/words.txt" '(\w)\1'
backref_case backref-dense-double "$small" '(\w)\1'
backref_case backref-sparse-words "$small" '\m(\w+) \1\M' '\<(\w+) \1\>'
# Doubled words; the last repetition's letter copied, dense; doubled pairs in a row on one long line.
backref_case backref-doubled-words "$data/doubled.txt" '([a-z]+) \1\y' '([a-z]+) \1\b'
backref_case backref-abcd-last "$data/abcd.txt" '(a|b)*\1'
backref_case backref-pairs-line "$data/abline.txt" '((a|b)\2)+'

# Through a pipe: a dense search, and a match that may cross lines opening on every line and never
# closing (no Q anywhere), beside the same search from the file.
run_case pipe-dense-hex "$data" "vn=cat $data/hex.txt | $vn -stdin -r:'0x[0-9a-f]{8}' -tmc -o:" \
    "grep=cat $data/hex.txt | grep -E -o '0x[0-9a-f]{8}' | wc -l" \
    "rg-nommap=cat $data/hex.txt | $rg1 --no-mmap -o -c '0x[0-9a-f]{8}'" "ugrep=cat $data/hex.txt | ugrep -J1 -o -c '0x[0-9a-f]{8}'"
totals pipe-dense-hex
same pipe-dense-hex vn grep; same pipe-dense-hex vn rg-nommap; same pipe-dense-hex vn ugrep
run_case pipe-open-match "$data" "vn=cat $data/open.txt | $vn -stdin -rnnl:'e.*Q' -o:B:s" \
    "grep=cat $data/open.txt | grep -a -z -E -o -b 'e.*Q'" "rg-nommap=cat $data/open.txt | $rg1 --no-mmap -U -o -b '(?s)e.*Q'"
same pipe-open-match vn grep
run_case file-open-match "$data" "vn=$vn $data/open.txt -rnnl:'e.*Q' -o:B:s" \
    "grep=grep -a -z -E -o -b 'e.*Q' $data/open.txt" "rg-mmap=$rg1 -U -o -b '(?s)e.*Q' $data/open.txt" \
    "rg-nommap=$rg1 --no-mmap -U -o -b '(?s)e.*Q' $data/open.txt"
same file-open-match vn grep

# Compiling: alternations of 1,000 to 4,000 random words of 8 to 16 letters of a and b, and one literal
# of 20,000 such letters, on an input of two bytes, with and without regard to case: the time is the
# compile's. Ignoring case, vn takes about as long as without (its -r rows are the measure), and its
# time grows with the pattern's length as theirs does.
if [ ! -f "$data/compile-words.done" ]; then
    python3 - "$data" <<'EOF2'
import random, sys
r = random.Random(64)
for n in (1000, 2000, 4000):
    seen, words = set(), []
    while len(words) < n:
        w = "".join(r.choice("ab") for _ in range(r.randint(8, 16)))
        if w not in seen:
            seen.add(w)
            words.append(w)
    open("%s/words-%d.txt" % (sys.argv[1], n), "w").write("|".join(words))
open(sys.argv[1] + "/words-literal.txt", "w").write("".join(r.choice("ab") for _ in range(20000)))
open(sys.argv[1] + "/two.txt", "w").write("b\n")
EOF2
    touch "$data/compile-words.done"
fi
for n in 1000 2000 4000 literal; do
    p="\"\$(cat $data/words-$n.txt)\""
    run_case "compile-words-$n" "$data" "vn=$vn $data/two.txt -r:$p -tmc -o:" \
        "grep=grep -E -c -e $p $data/two.txt"
    run_case "compile-words-$n-nocase" "$data" "vn=$vn $data/two.txt -ric:$p -tmc -o:" \
        "grep=grep -i -E -c -e $p $data/two.txt"
done

# One line of 100 MB: the large file's first 100 MB with its newlines made blanks, every match
# counted; the peak memory column shows whether the line was held whole (vn searches it as it
# arrives, and reads a line it shows again from the file). ugrep and grep take the line as it is,
# ripgrep too.
oneline="$data/oneline100.txt"
if [ ! -f "$oneline.done" ]; then
    { head -c 100000000 "$big" | tr '\n' ' '; echo; } >"$oneline"
    touch "$oneline.done"
fi
dense_case one-line-resume "$oneline" -r: '[A-Z]+_RESUME'
dense_case one-line-names "$oneline" -r: '[A-Z][A-Z0-9_]{3,}'
run_case one-line-fixed "$data" "vn=$vn $oneline -f:PM_RESUME -tmc -o:" \
    "grep=grep -F -o PM_RESUME $oneline | wc -l" "rg-nommap=$rg1 --no-mmap -F -o -c PM_RESUME $oneline" \
    "ugrep=ugrep -J1 -F -o -c PM_RESUME $oneline"
totals one-line-fixed
same one-line-fixed vn grep; same one-line-fixed vn ugrep
# The same line with text printed: the matches' own text, and the line itself (vn prints it once per
# match, from the file read again rather than held whole; the others once).
run_case one-line-text "$data" "vn=$vn $oneline -r:'[A-Z]+_RESUME' -o:k" \
    "grep=grep -E -o '[A-Z]+_RESUME' $oneline" "rg-nommap=$rg1 --no-mmap -o '[A-Z]+_RESUME' $oneline" \
    "ugrep=ugrep -J1 -o '[A-Z]+_RESUME' $oneline"
same one-line-text vn grep; same one-line-text vn ugrep
run_case one-line-shown "$data" "vn=$vn $oneline -r:'PM_RESUM[E]' -o:c" \
    "grep=grep -E 'PM_RESUM[E]' $oneline" "rg-nommap=$rg1 --no-mmap 'PM_RESUM[E]' $oneline" \
    "ugrep=ugrep -J1 'PM_RESUM[E]' $oneline"
same one-line-shown vn grep lines; same one-line-shown vn rg-nommap lines

# Rows of the real C sources that stood behind a peer: four names that seldom occur (exact and
# ignoring case), words in camel case at a word start, long runs of capitals with their offsets,
# and struct declarations with their lines printed.
dense_case alt-4-names "$big" -r: 'ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT'
dense_case alt-4-names-nocase "$big" -ric: 'ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT' '' -i
dense_case camel-words "$big" -r: '***:\y[A-Z][a-z]+[A-Z]\w*' '\b[A-Z][a-z]+[A-Z]\w*'
regex_case upper-runs -r: '[A-Z_]{20,}'
run_case struct-lines "$data" "vn=$vn $big -r:'struct.*\{' -o:c" "grep=grep -E 'struct.*\{' $big" \
    "rg-nommap=$rg1 --no-mmap 'struct.*\{' $big" "ugrep=ugrep -J1 'struct.*\{' $big"
same struct-lines vn grep lines
# Two words with anything between them, the lines printed: the rarer word is looked for, by its
# rarest bytes (not by the underscores that identifiers are full of).
run_case static-xdr-lines "$data" "vn=$vn $big -r:'static.*xdr_opaque_auth' -o:c" \
    "grep=grep -E 'static.*xdr_opaque_auth' $big" "rg-nommap=$rg1 --no-mmap 'static.*xdr_opaque_auth' $big" \
    "ugrep=ugrep -J1 'static.*xdr_opaque_auth' $big"
same static-xdr-lines vn grep lines
# #define lines over a tree of C headers (a copy of /usr/include unless VN_BENCH_HEADERS names one)
# and over the same headers joined into one file; every match counted.
headers=${VN_BENCH_HEADERS:-$data/headers}
if [ ! -d "$headers" ]; then
    cp -r /usr/include "$headers"
fi
[ -f "$data/headers.h" ] || find "$headers" -name '*.h' -type f | sort | xargs cat >"$data/headers.h"
define='^\s*#\s*define\s+\w+'
run_case define-tree "$data" "vn=$vn -s '$headers/*.h' -r:'$define' -tmc -o:" \
    "grep=grep -r -E -o --include='*.h' -e '$define' $headers | wc -l" \
    "rg-nommap=rg -j1 --no-mmap -o -g '*.h' -e '$define' $headers | wc -l" \
    "ugrep=ugrep -J1 -r -o --include='*.h' -e '$define' $headers | wc -l"
totals define-tree
same define-tree vn grep; same define-tree vn rg-nommap
dense_case define-joined "$data/headers.h" -r: "$define"

# A class that takes a newline lets a match cross lines (vn's \s, [[:space:]], [^;(] in -r:; the
# peers with multi-line matching, grep left out): runs of the forward automaton stay alive over most
# of C text, matches are sparse or thick, and where anchors or word constraints frame the pattern
# none may begin after the text's start. Every match counted.
multiline_case() { # multiline_case <case> <file> <vn switch> <pattern> [peer pattern] [-i]
    local case=$1 file=$2 sw=$3 pat=$4 ppat=${5:-$4} i=${6:-}
    local peers=()
    [ "$ppat" = - ] ||
        peers=("rg-nommap=$rg1 --no-mmap -U $i -o -c -e '$ppat' $file" "ugrep=ugrep -J1 $i -o -c -e '$ppat' $file")
    run_case "$case" "$data" "vn=$vn $file $sw'$pat' -tmc -o:" "${peers[@]}"
    totals "$case"
    if wanted "$case" && [ "$ppat" != - ] && [ ! -s "$out/$case.rg-nommap" ]; then echo 0 >"$out/$case.rg-nommap"; fi
    [ "$ppat" = - ] || { same "$case" vn rg-nommap; same "$case" vn ugrep; }
}
multiline_case newline-words "$big" -r: '\w{5}\s+\w{5}\s+\w{5}\s+\w{5}\s+\w{5}'
multiline_case newline-arith "$big" -r: '[[:digit:]]+[[:space:]]*[*/+-][[:space:]]*[[:digit:]]+'
multiline_case newline-blank-word "$data/headers.h" -r: "[ $(printf '\t')][_a-zA-Z]+\\s{2,8}"
multiline_case newline-no-stop "$big" -r: '[^;(]{50}'
# Framed so that no match may begin after the text's start, and a word list in front of a wide class
# ignoring case (vn alone: the peers read the frames otherwise).
multiline_case framed-anchor "$data/headers.h" -r: '***:^(x9|R_ARM_|x30F|glPopAtt|x826E|nspose|HI|hopef)?[^ ]{5}$' -
multiline_case framed-word-end "$data/headers.h" -r: '***:\y[^ ]{1,4}[^ ]+[[:blank:]]?$' -
# Framed runs whose matches stand close on some lines and hundreds of characters apart across others:
# the forward run hands such gaps to the engine, which costs more for each match that follows.
multiline_case framed-gapped-runs "$data/headers.h" -r: '***:\y[^a-z]?[^a-z]{5}\y' -
multiline_case framed-gapped-nocase "$data/headers.h" -ric: '***:\y[A-Z_]{2}[0-9a-f].{1,4}\w{5}\M' -
# Flagged by the shape guard against 8520590 and f109ab6: digits behind three bytes or more that are
# no lower-case letter at a line's start (a match may begin only behind a line end; vn alone, \M is
# vn's), and a run of capitals at least 20 long with letters and digits behind it.
multiline_case line-start-digits-word "$data/headers.h" -r: '***:(?n)^[^a-z]{3,}\d+\M' -
multiline_case line-start-non-lower "$data/headers.h" -r: '***:(?n)^[^a-z]{3,}' -
multiline_case capitals-letters-digits "$data/headers.h" -r: '[A-Z]{20,}[[:alpha:]]{3,}\d{3,}'
words30a='Scisso|nby|_BLUE_|glColor|re|sz|gcc|num|PE_ARB|getMod|ntRes|__UNIXW|Ice|uts|lback|xX|x305D|FOR|sc|XK_kana_|DEXEDFVP|XAllo|shmseg|_XRadia|closu|x959D|ratei|GQCO|GL|GetEx'
words30b='ATTRIB|XkbSA|ffi_ty|glVert|EVP_PK|x4|pthrea|GL_TEX|Xm|_IO|FT_Ge|GDK_KE|yyl|png_s|size|EXT|cairo|MAX|snd_p|LIBXM|QT_|DBus|xcb_x|gtk|Ac|ht|Elf|__u|va|XK_'
multiline_case framed-word-lists "$data/headers.h" -ric: "***:\\y($words30a)+[^ ]+($words30b)+" -
# A needle whose rarest bytes by their own counts ('i', 's') stand side by side in a common pair of
# program text ("is"): the filter stops more often than on the underscore and 's' two bytes apart.
dense_case needle-common-pair "$data/headers.h" -r: '[a-z]?,(R_TILEPR|add_wch)?__is '
# Flagged by the shape guard against 8520590, as in the main this round started from: any byte but a
# semicolon before the text's end (one match, at the end), and blanks or nothing behind a word
# boundary (an empty match at every boundary; 8520590 read a boundary at each search's start).
multiline_case framed-end-any "$data/headers.h" -r: '***:[^;]$' -
multiline_case framed-boundary-blanks "$data/headers.h" -r: "***:\\y[ $(printf '\t')]*" -
# More shapes whose every match ends at the text's end (a class counted, any byte, a byte, ignoring
# case), and their neighbours in the newline mode, where `$` ends every line (one match a line).
multiline_case framed-end-classes "$data/headers.h" -r: '***:[^a-z]{1,4}$' -
multiline_case framed-end-classes-nocase "$data/headers.h" -ric: '***:[^a-z]{1,4}$' -
multiline_case framed-end-dot "$data/headers.h" -r: '***:.$' -
multiline_case framed-end-byte "$data/headers.h" -r: '***:x$' -
dense_case line-end-any "$data/headers.h" -r: '[^;]$'
dense_case line-end-classes "$data/headers.h" -r: '[^a-z]{1,4}$'
# A match on most lines, each read back from its line end: the newline mode asked for in the
# pattern, ignoring case; the neighbours that keep the forward run: a class that takes a newline
# before the end (matches may cross lines: vn alone), `$` in one branch only. Then lines of 1 MB,
# longer than a read, where the steps hold little of a line.
dense_case line-end-framed "$data/headers.h" -r: '***:(?n)[^;]$' '[^;]$'
dense_case line-end-nocase "$data/headers.h" -ric: '[^;]$' '' -i
multiline_case line-end-space "$data/headers.h" -r: '[^;]\s*$' -
dense_case line-end-branch "$data/headers.h" -r: '***:(?n)([^;]$|zzqq)' '([^;]$|zzqq)'
# The same with the `$` branch's neighbours: no group, a plain pattern (the newline mode), ignoring
# case, a string that stands in a few hundred lines, and words of a capital and lower-case letters
# (matches inside nearly every line: no string to look for).
dense_case line-end-branch-bare "$data/headers.h" -r: '***:(?n)[^;]$|zzqq' '[^;]$|zzqq'
dense_case line-end-branch-plain "$data/headers.h" -r: '([^;]$|zzqq)'
dense_case line-end-branch-nocase "$data/headers.h" -ric: '([^;]$|zzqq)' '' -i
dense_case line-end-branch-found "$data/headers.h" -r: '***:(?n)([^;]$|EGLAPI)' '([^;]$|EGLAPI)'
dense_case line-end-branch-words "$data/headers.h" -r: '***:(?n)([^;]$|[A-Z][a-z]+)' '([^;]$|[A-Z][a-z]+)'
# The same without a string in the other branch, each line run forwards without the line-end ways:
# a plain pattern, ignoring case, an other branch whose matches may reach a line's end in any
# length (the line end looked for close by), and a line-end match that may begin before an inner one.
dense_case line-end-branch-words-plain "$data/headers.h" -r: '([^;]$|[A-Z][a-z]+)'
dense_case line-end-branch-words-nocase "$data/headers.h" -ric: '([^;]$|[A-Z][a-z]+)' '' -i
dense_case line-end-branch-digits "$data/headers.h" -r: '***:(?n)[^;]$|[a-z]+[0-9]' '[^;]$|[a-z]+[0-9]'
dense_case line-end-branch-before "$data/headers.h" -r: '***:(?n)(#[^;]*$|[A-Z]{2}[a-z])' '(#[^;]*$|[A-Z]{2}[a-z])'
# A match at every byte (the other branch's one character; in the newline mode the exit is also
# reached at a line end): the forward mode's, each search ending within a byte or two.
dense_case line-end-inner-every-byte "$data/headers.h" -r: '.(x4004|Move)?'
[ -f "$data/sparse-lines.done" ] || {
    python3 -c "
import sys
d = open(sys.argv[1], 'rb').read(100000000).replace(b'\\n', b' ')
open(sys.argv[2], 'wb').write(b''.join(d[i:i + 1000000] + b'\\n' for i in range(0, len(d), 1000000)))" \
        "$data/headers.h" "$data/sparse-lines.txt" && touch "$data/sparse-lines.done"
}
dense_case line-end-sparse "$data/sparse-lines.txt" -r: '[^;]$'
multiline_case line-end-sparse-space "$data/sparse-lines.txt" -r: '[^;]\s*$' -
# Lines of 1 MB beside branches without a string: a short reach back, and one looked for close by
# that the long lines hand to the forward mode.
dense_case line-end-sparse-words "$data/sparse-lines.txt" -r: '***:(?n)([^;]$|[A-Z][a-z]+)' '([^;]$|[A-Z][a-z]+)'
dense_case line-end-sparse-digits "$data/sparse-lines.txt" -r: '***:(?n)[^;]$|[a-z]+[0-9]' '[^;]$|[a-z]+[0-9]'
# Program lines that all end in ';' (no line-end match), in small letters without digits, with an
# inner match planted every 10,000 bytes: each line runs forwards through the automaton without the
# line-end ways at a steady density, where the engine's automaton read every byte as cheaply before.
[ -f "$data/semicolon-lines.done" ] || {
    python3 -c "
import sys
d = open(sys.argv[1], 'rb').read(100000000).lower().translate(bytes.maketrans(b'0123456789', b'abcdefghij'))
d = b''.join(l.rstrip(b';') + b';\n' for l in d.split(b'\n'))
open(sys.argv[2], 'wb').write(b''.join(d[i:i + 10000] + b' Abc1 ' for i in range(0, len(d), 10000)))" \
        "$data/headers.h" "$data/semicolon-lines.txt" && touch "$data/semicolon-lines.done"
}
dense_case line-end-words-sparse "$data/semicolon-lines.txt" -r: '***:(?n)([^;]$|[A-Z][a-z]+)' '([^;]$|[A-Z][a-z]+)'
dense_case line-end-digits-sparse "$data/semicolon-lines.txt" -r: '***:(?n)[^;]$|[a-z]+[0-9]' '[^;]$|[a-z]+[0-9]'
# Flagged by the shape guard against 8520590 (as in f109ab6): capitals before a word end in the
# newline mode, and a rare string ignoring case.
multiline_case capitals-word-end "$data/headers.h" -r: '***:(?n)[A-Z]{5}\y' -
multiline_case nocase-rare-string "$data/headers.h" -ric: 'GL_CLIP0xRION' -
# Flagged by the shape guard against 8520590 (as in f109ab6 and 74e290f): any bytes counted in front
# of classes whose run turns up in every indentation and number (`\s` takes the newline, so matches
# may cross lines: vn alone), its neighbours one step away, and three strings ignoring case.
multiline_case counted-any-blanks-digits "$data/headers.h" -r: '.{3,}[A-Z_]*\s{1,4}\s+\d{2}' -
multiline_case counted-any-blank-digits "$data/headers.h" -r: '.{3,}\s+\d{2}' -
multiline_case counted-capitals-blanks-digit "$data/headers.h" -r: '[A-Z_]*\s{1,4}\d' -
dense_case nocase-three-strings "$data/headers.h" -ric: '(PFNGL|EF_R|jpe)' '' -i
# Also flagged against 8520590: a folded name framed by word ends (vn alone), a frequent byte, and a
# class with an optional word list behind it, a match every byte or two.
multiline_case nocase-word-frame "$data/headers.h" -ric: '***:\m[0-9a-f]?SampliFO (newLin|Z_STR)?\M' -
dense_case one-byte-frequent "$data/headers.h" -r: '='
dense_case class-optional-words "$data/headers.h" -r: '[_a-zA-Z](sqlite3|xGeo)?'
# Hex numbers of 16 digits with their offsets printed.
regex_case hex-16-offsets -r: '0x[0-9a-fA-F]{16}'
# Matches one every two or three bytes, on one line of 100 MB each: a capital before lower-case
# letters (AbAb...), a blank before letters ( a b c...), a capital before digits (A1 A1 ...; the peak
# memory shows the line is not held whole).
for unit in AbAb ' a b c' 'A1 '; do
    f="$data/dense-$(echo "$unit" | tr -d ' ').txt"
    [ -f "$f.done" ] || { python3 -c "import sys; u=sys.argv[1]; open(sys.argv[2], 'w').write(u * (100000000 // len(u)) + '\n')" "$unit" "$f" && touch "$f.done"; }
done
dense_case dense-capital-lower "$data/dense-AbAb.txt" -r: '[A-Z][a-z]+'
dense_case dense-blank-letters "$data/dense-abc.txt" -r: "[ $(printf '\t')][a-z]+"
dense_case dense-capital-digits "$data/dense-A1.txt" -r: '[A-Z][0-9]+'
# The same through a pipe, and with every match's offset and text printed (the count alone takes
# the matches many at a time; printing takes them one by one).
run_case dense-capital-lower-pipe "$data" "vn=cat $data/dense-AbAb.txt | $vn -stdin -r:'[A-Z][a-z]+' -tmc -o:" \
    "grep=cat $data/dense-AbAb.txt | grep -E -o '[A-Z][a-z]+' | wc -l" \
    "rg-nommap=cat $data/dense-AbAb.txt | $rg1 --no-mmap -o -c '[A-Z][a-z]+'" \
    "ugrep=cat $data/dense-AbAb.txt | ugrep -J1 -o -c '[A-Z][a-z]+'"
totals dense-capital-lower-pipe
same dense-capital-lower-pipe vn grep; same dense-capital-lower-pipe vn rg-nommap; same dense-capital-lower-pipe vn ugrep
run_case dense-capital-digits-offsets "$data" "vn=$vn $data/dense-A1.txt -r:'[A-Z][0-9]+' -o:B:k" \
    "grep=grep -E -o -b -e '[A-Z][0-9]+' $data/dense-A1.txt" \
    "rg-nommap=$rg1 --no-mmap -o -b -e '[A-Z][0-9]+' $data/dense-A1.txt" \
    "ugrep=ugrep -J1 -o -b -e '[A-Z][0-9]+' $data/dense-A1.txt"
same dense-capital-digits-offsets vn grep
# The adversarial text of the shape guard (runs of a few units, a match every few bytes), a run of
# capitals before letters.
if [ ! -f "$data/adversarial.done" ]; then
    python3 - "$data/adversarial.txt" <<'EOF2'
import random, sys
r = random.Random(7)
units = ["A1 ", "Ab", "a ", "ab", "x_y ", "0x1F ", "\t", "aA", "a\n", "Z9_", "  "]
with open(sys.argv[1], "w") as out:
    for _ in range(64):
        u = r.choice(units); out.write(u * (65536 // len(u)) + "\n")
EOF2
    touch "$data/adversarial.done"
fi
dense_case adversarial-capitals-letters "$data/adversarial.txt" -r: '[A-Z]*[[:alpha:]]+'
# A counted class before the text's end (one match, at the end) on the same text.
multiline_case adversarial-end-classes "$data/adversarial.txt" -r: '***:[^a-z]{1,4}$' -
# Shapes one step away from the end-anchored search, on the 100 MB of sources joined into one line:
# classes before the text's end in one branch of an alternation only, the other a rare string (no
# string for every match, no run to look for: the forward steps and the engine's read every byte).
multiline_case one-line-end-or-string "$oneline" -r: '***:[^;]$|zzqq' '[^;]\z|zzqq'
multiline_case one-line-end-or-string-group "$oneline" -r: '***:([^;]$|zzqq)' '([^;]\z|zzqq)'
multiline_case one-line-end-or-resume "$oneline" -r: '***:[^;]$|PM_RESUME' '[^;]\z|PM_RESUME'
# A counted class framed by word ends on 20 MB of short lower-case words (a pool of 5,000 of 1-4
# letters) with a block of digits and five-letter words planted every 200 and every 20,000 bytes:
# runs begun at nearly every blank die at the next letter.
for gap in 200 20000; do
    if [ ! -f "$data/gapped-$gap.done" ]; then
        python3 - "$data/gapped-$gap.txt" "$gap" <<'EOF2'
import random, sys
gap, size = int(sys.argv[2]), 20 << 20
r = random.Random(1)
pool = ["".join(r.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(1, 4))) for _ in range(5000)]
words, n = [], 0
while n < gap * 4 + size:
    w = r.choice(pool) + " "; words.append(w); n += len(w)
base = "".join(words).encode()[:gap * 4 + size]
block, out, i = b" 12345 abcde fghij klmno pqrst uvwxy 3 * 4 ", bytearray(), 0
while len(out) < size:
    out += base[i:i + gap] + block; i = (i + gap) % (len(base) - gap - 1)
open(sys.argv[1], "wb").write(bytes(out[:size]))
EOF2
        touch "$data/gapped-$gap.done"
    fi
    multiline_case "gapped-words-$gap" "$data/gapped-$gap.txt" -r: '***:\y[^a-z]?[^a-z]{5}\y' '\b[^a-z]?[^a-z]{5}\b'
done
# A long line with a match every few bytes (`;`) beside a branch whose runs `.*` holds alive to the
# line's end: one line of 200,000 and one of 20,000 random characters of "abcd ;;" (Python's
# random.Random(5)), and one of 200,000 where `;` stands about every 2,000 bytes; the same search on
# the headers' short lines; and shapes one step away (no `\y`, `.?` for `.{1,3}`, no inner branch).
# grep takes minutes on the long line, ugrep minutes on 200,000 characters: they run on 20,000 only.
if [ ! -f "$data/inner-lines.done" ]; then
    python3 - "$data" <<'EOF2'
import random, sys
for name, n, stops in (("inner-line-200k", 200000, "abcd ;;"), ("inner-line-20k", 20000, "abcd ;;"),
                       ("inner-line-sparse", 200000, None)):
    r = random.Random(5)
    if stops:
        text = "".join(r.choice(stops) for _ in range(n))
    else:
        text = "".join(";" if r.random() < 1 / 2000 else r.choice("abcd ") for _ in range(n))
    open(sys.argv[1] + "/" + name + ".txt", "w").write(text + "\n")
EOF2
    touch "$data/inner-lines.done"
fi
inner_case() { # inner_case <case> <file> <vn pattern> <peer pattern> [peers: rg, rg-ugrep or all]
    local case=$1 file=$2 pat=$3 ppat=$4 who=${5:-rg} rpat
    rpat=${4//\\b/(?-u:\\b)}
    local peers=("rg-nommap=$rg1 --no-mmap -o -c -e '$rpat' $file")
    [ "$who" = rg ] || peers+=("ugrep=ugrep -J1 -o -c -e '$ppat' $file")
    [ "$who" != all ] || peers+=("grep=grep -E -o -e '$ppat' $file | wc -l")
    run_case "$case" "$data" "vn=$vn $file -r:'$pat' -tmc -o:" "${peers[@]}"
    totals "$case"
    if wanted "$case" && [ ! -s "$out/$case.rg-nommap" ]; then echo 0 >"$out/$case.rg-nommap"; fi
    same "$case" vn rg-nommap
}
inner='.*[[:alpha:]]{2,}.{1,3}'
inner_case inner-line-200k "$data/inner-line-200k.txt" "***:(?n)$inner\y\$|;" "$inner\b\$|;"
inner_case inner-line-20k "$data/inner-line-20k.txt" "***:(?n)$inner\y\$|;" "$inner\b\$|;" all
inner_case inner-line-sparse "$data/inner-line-sparse.txt" "***:(?n)$inner\y\$|;" "$inner\b\$|;" rg-ugrep
inner_case inner-line-no-word-end "$data/inner-line-200k.txt" "***:(?n)$inner\$|;" "$inner\$|;"
inner_case inner-line-one-after "$data/inner-line-200k.txt" "***:(?n).*[[:alpha:]]{2,}.?\$|;" ".*[[:alpha:]]{2,}.?\$|;"
inner_case inner-line-no-inner "$data/inner-line-200k.txt" "***:(?n)$inner\y\$" "$inner\b\$" rg-ugrep
inner_case inner-lines-headers "$data/headers.h" "***:(?n)$inner\y\$|;" "$inner\b\$|;" rg-ugrep
