#!/usr/bin/env bash
# Back-reference searches on long lines, vn against earlier builds and, where it answers in
# reasonable time, grep -E: patterns that prefer the shortest match but read greedily inside, on
# lines of 5,000-6,000 characters made of a short unit repeated with three characters changed (some
# upper-cased for -ric), and the searches whose first beginning already matches or that have no
# match at all: a group of any length, then .* or .+, then its reference, on a line of words; a
# doubled stretch; a letter and a hundred copies of it on a line of a and b with no such run.
# Each case runs every build in turns (paired runs); the table gives each one's median user CPU in
# seconds and whether its output equals the first build's. Not part of the test suite.
#
# Usage: bench/backref_long_lines.sh [data directory, default /tmp/vn_backref_lines] [runs, default 3]
# VN_BENCH_BASE="/path/to/vn ..." adds those builds beside build/release/vn.
# VN_BENCH_LIMIT (default 60) seconds a run may take before it is stopped ("-").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/vn_backref_lines}
runs=${2:-3}
limit=${VN_BENCH_LIMIT:-60}
export LC_ALL=C
"$root/scripts/vn" -h >/dev/null
builds=("$root/build/release/vn")
for b in ${VN_BENCH_BASE:-}; do builds+=("$b"); done

mkdir -p "$data"
if [ ! -f "$data/.done2" ]; then
    python3 - "$data" <<'EOF'
import random, sys
d = sys.argv[1]
def periodic(unit, n, seed, upper):
    r = random.Random(seed)
    s = list((unit * (n // len(unit) + 1))[:n])
    for _ in range(3):
        s[r.randrange(n)] = r.choice("abcx")
    if upper:
        for _ in range(n // 10):
            i = r.randrange(n)
            s[i] = s[i].upper()
    return "".join(s) + "\n"
for unit in ["ab", "aab", "abc", "abba", "cab"]:
    open(f"{d}/l_{unit}.txt", "w").write(periodic(unit, 5000, 1, False))
    open(f"{d}/u_{unit}.txt", "w").write(periodic(unit, 5000, 2, True))
open(f"{d}/l6_abba.txt", "w").write(periodic("abba", 6000, 3, False))
words = ("the of and to in is you that it he was for on are as with his they at be this have from or one "
         "had by word but not what all were we when your can said there use an each which she do how their "
         "if will up other about out many then them these so some her would make like him into time has look "
         "two more write go see number no way could people my than first water been call who oil its now find "
         "long down day did get come made may part over new sound take only little work know place year live "
         "me back give most very after thing our just name good sentence man think say great where help "
         "through much before line right too mean old any same tell boy follow came want show also around "
         "form three small set put end does another well large must big even such because turn here why ask "
         "went men read need land different home us move try kind hand picture again change off play spell "
         "air away animal house point page letter mother answer found study still learn should world").split()
def wordline(n, seed):
    r = random.Random(seed)
    s = ""
    while len(s) < n:
        s += r.choice(words) + " "
    return s[:n] + "\n"
for n in (700, 5000, 10000):
    open(f"{d}/w{n}.txt", "w").write(wordline(n, 1))
r = random.Random(5)
out, prev, run = [], "", 0
while len(out) < 1000000:
    c = r.choice("ab")
    run = run + 1 if c == prev else 1
    if run > 100:
        c, run = ("b" if c == "a" else "a"), 1
    out.append(c)
    prev = c
open(f"{d}/ab1m.txt", "w").write("".join(out) + "\n")
def rnd(name, n, alphabet, seed):
    r = random.Random(seed)
    open(f"{d}/{name}", "w").write("".join(r.choice(alphabet) for _ in range(n)) + "\n")
for m in (1, 2, 10):
    rnd(f"ab500x{m}.txt", 500 * m, "ab", 1)
    rnd(f"ab2000x{m}.txt", 2000 * m, "ab", 2)
    rnd(f"ah1000x{m}.txt", 1000 * m, "abcdefgh ", 3)
    rnd(f"ah3000x{m}.txt", 3000 * m, "abcdefgh ", 4)
    rnd(f"ah6000x{m}.txt", 6000 * m, "abcdefgh ", 5)
    rnd(f"ab3000x{m}.txt", 3000 * m, "ab", 6)
    rnd(f"ah5000x{m}.txt", 5000 * m, "abcdefgh ", 7)
rnd("lh5000x1.txt", 5000, "abcdefgh", 11)
r = random.Random(9)
with open(f"{d}/xlines.txt", "w") as f:
    for i in range(20):
        f.write("".join(r.choice("abx ") for _ in range(r.randint(100, 1500))) + "\n")
EOF
    touch "$data/.done2"
fi
if [ ! -f "$data/.done3" ]; then
    # Lines of random letters a-h as a user makes them (Python's generator from a small seed).
    python3 - "$data" <<'EOF'
import random, sys
d = sys.argv[1]
for seed in (1, 5):
    for n in (5000, 10000):
        r = random.Random(seed)
        open(f"{d}/py{seed}_{n}.txt", "w").write("".join(r.choice("abcdefgh") for _ in range(n)) + "\n")
EOF
    touch "$data/.done3"
fi
if [ ! -f "$data/.done4" ]; then
    # The blank-separated copy's line at 20,000 characters too (as ah5000x*: seed 7); lines of one
    # letter, without a newline at the end, for a copy repeated to the line's end.
    python3 - "$data" <<'EOF'
import random, sys
d = sys.argv[1]
r = random.Random(7)
open(f"{d}/ah5000x4.txt", "w").write("".join(r.choice("abcdefgh ") for _ in range(20000)) + "\n")
for n in (8000, 50000):
    open(f"{d}/c{n}.txt", "w").write("c" * n)
EOF
    touch "$data/.done4"
fi
if [ ! -f "$data/.done5" ]; then
    # The same lines of one letter ending with a newline, which . takes and $ does not hold before.
    python3 - "$data" <<'EOF'
import sys
d = sys.argv[1]
for n in (8000, 50000):
    open(f"{d}/cn{n}.txt", "w").write("c" * n + "\n")
EOF
    touch "$data/.done5"
fi

# case <name> <file> <vn switch and pattern> [grep -E pattern [grep switches]]
case_row() {
    local name=$1 file=$2 pattern=$3 gpat=${4:-} gsw=${5:-}
    local -a cmds=()
    for b in "${builds[@]}"; do cmds+=("$b $file '$pattern' -o:B:S"); done
    [ -n "$gpat" ] && cmds+=("grep -E $gsw -o -b -e '$gpat' $file")
    local n=${#cmds[@]}
    local -a times
    for ((i = 0; i < n; i++)); do times[i]=""; done
    for ((r = 0; r < runs; r++)); do
        for ((i = 0; i < n; i++)); do
                        local rc=0
            /usr/bin/time -o "$data/time.$i" -f %U timeout "$limit" bash -c "${cmds[i]}" >"$data/out.$i" 2>&1 || rc=$?
            # A run stopped at the limit has no time (vn's and grep's other codes say what they found).
            if [ "$rc" -eq 124 ]; then times[i]+="- "; else times[i]+="$(tail -1 "$data/time.$i") "; fi
        done
    done
    printf '%-24s' "$name"
    for ((i = 0; i < n; i++)); do
        local med
        med=$(echo "${times[i]}" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
        local same=""
        if ((i > 0)) && ((i < ${#builds[@]})); then
            cmp -s "$data/out.0" "$data/out.$i" && same="=" || same="!"
        fi
        printf ' %8s%s' "$med" "$same"
    done
    echo
}

printf '%-24s' case
for b in "${builds[@]}"; do printf ' %9s' "$(basename "$(dirname "$b")")"; done
echo "  (then grep -E where it runs; = same output as the first build, ! differs)"
p1='-r:***:(?n)[ab]??(?:[^a]{1,3}?(?:[ab])?)*?([^a]|c)*.+?\1'
p2='-ric:***:(?n).(ab|ba)??(([ab]{1,3}?c?(?:ba){0,2}?)([ab]|c)+)\3{0,2}\4[ab]'
p3='-r:***:(?n)(?:(ab|.)*\1{1,2}?)+?.([ab])*\2'
p4='-r:***:(?n)([ab]*?(?:[ab]{0,2}baab)?(?:[^a]{1,3})*)b{1,3}?.{2,}(?:(a[^a]??)){1,3}\1[^a]'
for u in ab abba cab; do case_row "lazy-any-ref-$u" "$data/l_$u.txt" "$p1"; done
for u in ab abba abc; do case_row "ric-nested-$u" "$data/u_$u.txt" "$p2"; done
for u in ab aab abc; do case_row "repeat-ref-$u" "$data/l_$u.txt" "$p3"; done
case_row "long-lazy-6000-abba" "$data/l6_abba.txt" "$p4"
for n in 700 5000; do
    case_row "any-then-ref-$n" "$data/w$n.txt" '-r:***:(.+).*\1' '(.+).*\1'
    case_row "two-then-ref-$n" "$data/w$n.txt" '-r:***:(.{2,}).*\1' '(.{2,}).*\1'
    case_row "three-plus-ref-$n" "$data/w$n.txt" '-r:***:(.{3,}).+\1' '(.{3,}).+\1'
done
case_row "doubled-stretch-10000" "$data/w10000.txt" '-r:***:(.+)\1' '(.+)\1'
case_row "word-twice-more-10000" "$data/w10000.txt" '-r:***:(\w+).*\1.*\1' '([[:alnum:]_]+).*\1.*\1'
case_row "letter-101-none-1m" "$data/ab1m.txt" '-r:***:(\w)\1{100}' '([[:alnum:]_])\1{100}'
# A group of any length and its copy with something between them, without regard to case, with
# newlines that . does not take, and copies repeated: random lines at a first length and at
# 2x and 10x; a line of letters with no match for a copy repeated to the line's end.
for m in 1 2 10; do
    case_row "ric-any-ref-500x$m" "$data/ab500x$m.txt" '-ric:***:(.+).*\1' '(.+).*\1' -i
    case_row "ric-word-ref-500x$m" "$data/ab500x$m.txt" '-ric:***:(\w+).*\1' '(\w+).*\1' -i
    case_row "ric-n-a-ref-2000x$m" "$data/ab2000x$m.txt" '-ric:***:(?n)(.+)a.*\1' '(.+)a.*\1' -i
    case_row "n-any-ref-1000x$m" "$data/ah1000x$m.txt" '-r:***:(?n)(.+).*\1' '(.+).*\1'
    case_row "n-choice-ref-3000x$m" "$data/ah3000x$m.txt" '-r:***:(?n)(.+)(a|b).*\1' '(.+)(a|b).*\1'
    case_row "ric-choice-ref-6000x$m" "$data/ah6000x$m.txt" '-ric:***:(.+)(a|b).*\1' '(.+)(a|b).*\1' -i
    case_row "n-counted-ref-3000x$m" "$data/ab3000x$m.txt" '-r:***:(?n)(.{3,}).{2,}\1' '(.{3,}).{2,}\1'
    case_row "n-blanks-ref-5000x$m" "$data/ah5000x$m.txt" '-r:***:(?n)(.+) .* \1' '(.+) .* \1'
done
case_row "n-blanks-ref-5000x4" "$data/ah5000x4.txt" '-r:***:(?n)(.+) .* \1' '(.+) .* \1'
case_row "n-x-lines" "$data/xlines.txt" '-r:***:(?n)x(.{2,}).*\1' 'x(.{2,}).*\1'
case_row "n-repeated-copy-5000" "$data/lh5000x1.txt" '-r:***:(?n)([a-z]+)c\1*$' '([a-z]+)c\1*$'
# The same where every beginning but the last few fails, and its kin: one or more copies, a class
# before them, without regard to case.
for seed in 1 5; do
    for n in 5000 10000; do
        case_row "n-repeated-copy-py$seed-$n" "$data/py${seed}_$n.txt" '-r:***:(?n)([a-z]+)c\1*$' '([a-z]+)c\1*$'
    done
done
case_row "ric-repeated-copy-py5-10000" "$data/py5_10000.txt" '-ric:***:(?n)([a-z]+)c\1*$' '([a-z]+)c\1*$' -i
case_row "n-copies-plus-py5-10000" "$data/py5_10000.txt" '-r:***:(?n)([a-z]+)c\1+$' '([a-z]+)c\1+$'
case_row "n-class-copies-py5-10000" "$data/py5_10000.txt" '-r:***:(?n)([a-z]+)[cd]\1*$' '([a-z]+)[cd]\1*$'
# A group of one character whose copy is repeated to the end of a line of 8,000 and 50,000 of one
# letter, without regard to case (exact: the first two rows of each length).
for n in 8000 50000; do
    case_row "copy-run-$n" "$data/c$n.txt" '-r:***:(c)\1*$' '(c)\1*$'
    case_row "copy-run-any-$n" "$data/c$n.txt" '-r:***:(.)\1*$' '(.)\1*$'
    case_row "ric-copy-run-$n" "$data/c$n.txt" '-ric:***:(c)\1*$' '(c)\1*$' -i
    case_row "ric-copy-run-plus-$n" "$data/c$n.txt" '-ric:***:(C)\1+$' '(C)\1+$' -i
    case_row "ric-copy-run-any-$n" "$data/c$n.txt" '-ric:***:(.)\1*$' '(.)\1*$' -i
    case_row "ric-copy-run-class-$n" "$data/c$n.txt" '-ric:***:([cd])\1*$' '([cd])\1*$' -i
    case_row "ric-copy-run-lazy-$n" "$data/c$n.txt" '-ric:***:(c)\1*?$' '(c)\1*?$' -i
    case_row "ric-copy-run-after-$n" "$data/c$n.txt" '-ric:***:c(c)\1*$' 'c(c)\1*$' -i
    case_row "ric-copy-run-open-$n" "$data/c$n.txt" '-ric:***:(c)\1*' '(c)\1*' -i
    case_row "ric-n-copy-run-$n" "$data/c$n.txt" '-ric:***:(?n)(c)\1*$' '(c)\1*$' -i
done
# The same on lines that end with a newline: (.) takes it (the match is the newline alone, where
# grep reads lines and gives the whole line), the other groups leave the line without a match.
for n in 8000 50000; do
    case_row "nl-copy-run-any-$n" "$data/cn$n.txt" '-r:***:(.)\1*$'
    case_row "nl-copy-run-lazy-any-$n" "$data/cn$n.txt" '-r:***:(.)\1*?$'
    case_row "nl-copy-run-pair-$n" "$data/cn$n.txt" '-r:***:(..)\1*$'
    case_row "nl-ric-copy-run-any-$n" "$data/cn$n.txt" '-ric:***:(.)\1*$'
    case_row "nl-ric-copy-run-plus-$n" "$data/cn$n.txt" '-ric:***:(.)\1+$'
    case_row "nl-ric-copy-run-after-$n" "$data/cn$n.txt" '-ric:***:.(.)\1*$'
    case_row "nl-ric-copy-run-$n" "$data/cn$n.txt" '-ric:***:(c)\1*$'
done
