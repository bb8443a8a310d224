#!/usr/bin/env bash
# Times vn against GNU grep (and ripgrep with one thread, when it is installed) on a deterministic
# corpus kept outside the repository: one text file of at least 512 MiB and a tree of 20,000 small
# files. Each pair of commands prints the same matches (checked before timing); the table gives the
# median wall time of several runs and the ratio of the other tool's time to vn's (above 1: vn faster).
#
# Usage: bench/vn_vs_grep.sh [corpus directory, default /tmp/vn_bench] [runs, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/tmp/vn_bench}
runs=${2:-5}
export LC_ALL=C

# A release build of vn.
"$root/scripts/vn" -h >/dev/null
vn="$root/build/release/vn"

mkdir -p "$corpus"
big="$corpus/big.txt"
tree="$corpus/tree"

# Text-like lines: a fixed vocabulary of invented words, common short words and punctuation, a rare
# token on every 1,000,003rd line. The same seed always gives the same bytes.
gen_text() { # gen_text <file> <bytes> <seed>
    python3 - "$@" <<'EOF'
import random, sys
path, target, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
syl = ["ka","lo","mi","ne","su","ta","ri","po","de","an","el","or","us","th","er","in","qu","ve",
       "zo","ba","ce","gi","ha","ju","ly","wo","xe","fa"]
words = []
for i in range(3000):
    w = "".join(r.choice(syl) for _ in range(r.randint(1, 4)))
    words.append(w.capitalize() if r.random() < 0.1 else w)
common = ["the","and","of","to","a","in","is","that","for","it","as","with","was","on"]
lines = []
for i in range(65536):
    ws = [r.choice(common) if r.random() < 0.35 else r.choice(words) for _ in range(r.randint(3, 22))]
    s = " ".join(ws)
    if r.random() < 0.2: s += "."
    if r.random() < 0.05: s = "    " + s
    lines.append(s)
size = n = 0
buf = []
with open(path, "w") as out:
    while size < target:
        s = lines[r.getrandbits(16)]
        n += 1
        if n % 1000003 == 0:
            s += " Zq7xRareToken end"
        buf.append(s)
        size += len(s) + 1
        if len(buf) >= 100000:
            out.write("\n".join(buf) + "\n")
            buf = []
    if buf:
        out.write("\n".join(buf) + "\n")
EOF
}

if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt $((512 * 1024 * 1024)) ]; then
    echo "building $big" >&2
    gen_text "$big" $((512 * 1024 * 1024)) 12345
fi
if [ ! -f "$tree/.done" ]; then
    echo "building $tree" >&2
    rm -rf "$tree"
    gen_text "$corpus/small.txt" $((24 * 1024 * 1024)) 777
    python3 - "$corpus/small.txt" "$tree" <<'EOF'
import os, sys
src, tree = sys.argv[1], sys.argv[2]
lines = open(src).read().split("\n")
pos = 0
# 20 x 10 directories of 100 files each (2 of every 10 are .log, which the wildcard skips), plus
# a file in every directory that holds the needle.
for a in range(20):
    for b in range(10):
        d = os.path.join(tree, "d%02d" % a, "e%02d" % b)
        os.makedirs(d, exist_ok=True)
        for f in range(100):
            n = 5 + (a * 7 + b * 3 + f) % 40
            body = lines[pos:pos + n]
            pos = (pos + n) % (len(lines) - 100)
            if f == 50:
                body.append("here is the needle Qw9Needle for this directory")
            ext = "log" if f % 10 >= 8 else "txt"
            with open(os.path.join(d, "f%03d.%s" % (f, ext)), "w") as out:
                out.write("\n".join(body) + "\n")
EOF
    touch "$tree/.done"
fi
echo "corpus: $(stat -c %s "$big") bytes in one file, $(find "$tree" -type f -name '*.*' | wc -l) files in the tree" >&2

# Warm the page cache so that every tool reads from memory.
cat "$big" >/dev/null
find "$tree" -type f -exec cat {} + >/dev/null

out="$corpus/out"
mkdir -p "$out"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# time_cmd <name> <command...>: median seconds of $runs runs, output to $out/<name>
time_cmd() {
    local name=$1
    shift
    local t=()
    for _ in $(seq "$runs"); do
        local s e
        s=$(date +%s%N)
        bash -c "$*" >"$out/$name" 2>/dev/null || true
        e=$(date +%s%N)
        t+=($(((e - s) / 1000)))
    done
    printf '%s\n' "${t[@]}" | median | awk '{printf "%.3f", $1 / 1000000}'
}
same() { # same <a> <b> [sorted]
    if [ "${3:-}" = sorted ]; then
        cmp -s <(sort "$out/$1") <(sort "$out/$2")
    else
        cmp -s "$out/$1" "$out/$2"
    fi || { echo "OUTPUT DIFFERS: $1 vs $2" >&2; exit 1; }
}

have_rg=
command -v rg >/dev/null && have_rg=1

printf '%-26s %9s %9s %9s %9s %9s\n' case "vn s" "grep s" grep/vn "rg -j1 s" rg/vn
row() { # row <case> <vn time> <grep time> [rg time]
    local rg=${4:-} rgr=-
    [ -n "$rg" ] && rgr=$(awk -v a="$rg" -v b="$2" 'BEGIN{printf "%.2f", a / b}')
    printf '%-26s %9s %9s %9s %9s %9s\n' "$1" "$2" "$3" "$(awk -v a="$3" -v b="$2" 'BEGIN{printf "%.2f", a / b}')" \
        "${rg:--}" "$rgr"
}

# 1. A rare literal: line number and line.
tv=$(time_cmd rare.vn "$vn -f:Zq7xRareToken $big -o:l:c")
tg=$(time_cmd rare.grep "grep -n -F Zq7xRareToken $big")
same rare.vn rare.grep
tr=
[ -n "$have_rg" ] && { tr=$(time_cmd rare.rg "rg -j1 --no-heading -n -F Zq7xRareToken $big"); same rare.vn rare.rg; }
row "rare literal" "$tv" "$tg" "$tr"

# 2. A frequent literal: byte offset and match.
tv=$(time_cmd freq.vn "$vn -f:with $big -o:B:k")
tg=$(time_cmd freq.grep "grep -F -o -b with $big")
same freq.vn freq.grep
tr=
[ -n "$have_rg" ] && { tr=$(time_cmd freq.rg "rg -j1 --no-heading -F -o -b with $big"); same freq.vn freq.rg; }
row "frequent literal" "$tv" "$tg" "$tr"

# 3. A case-insensitive literal: byte offset and match.
tv=$(time_cmd icase.vn "$vn -fic:'ri lyce' $big -o:B:k")
tg=$(time_cmd icase.grep "grep -i -F -o -b 'ri lyce' $big")
same icase.vn icase.grep
tr=
[ -n "$have_rg" ] && { tr=$(time_cmd icase.rg "rg -j1 --no-heading -i -F -o -b 'ri lyce' $big"); same icase.vn icase.rg; }
row "case-insensitive literal" "$tv" "$tg" "$tr"

# 4. A line range in the middle of the file (grep has no range: it stops after the last line).
tv=$(time_cmd range.vn "$vn -l:4000000-4000100 $big")
tg=$(time_cmd range.grep "grep -m 4000100 '' $big | tail -n +4000000")
ts=$(time_cmd range.sed "sed -n '4000000,4000100p;4000100q' $big")
same range.vn range.grep
same range.vn range.sed
tr=
[ -n "$have_rg" ] && { tr=$(time_cmd range.rg "rg -j1 -m 4000100 --no-line-number '' $big | tail -n +4000000"); same range.vn range.rg; }
row "line range" "$tv" "$tg" "$tr"
row "line range (sed)" "$tv" "$ts"

# 5. A recursive search of the tree through a wildcard: full path and line.
tv=$(time_cmd tree.vn "$vn -s '$tree/*.txt' -f:Qw9Needle -o:F:c")
tg=$(time_cmd tree.grep "grep -r -F --include='*.txt' Qw9Needle $tree")
same tree.vn tree.grep sorted
tr=
[ -n "$have_rg" ] && { tr=$(time_cmd tree.rg "rg -j1 --no-heading -F -g '*.txt' Qw9Needle $tree"); same tree.vn tree.rg sorted; }
row "recursive wildcard" "$tv" "$tg" "$tr"
