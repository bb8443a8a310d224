#!/usr/bin/env bash
# Times vn finding every match of one long line thick with matches (99 random letters a-j and a Y,
# over and over, a Q in every seventh place of the Y), in each way the scanner can take a pattern,
# on lines of 1, 4 and 16 MB: from a file, from standard input and through a pipe. A search that
# costs the line so far for each match shows as a time per MB that grows with the line; a linear one
# keeps it (the last column: the time per MB on 16 MB over that on 1 MB). Each row is the median of
# several runs' CPU time (user + system). Not part of the test suite.
#
# Usage: bench/long_line_modes.sh [data directory, default /tmp/vn_long_lines] [runs, default 3]
# VN_BENCH_VN=/path/to/vn times that binary in place of the release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/vn_long_lines}
runs=${2:-3}
export LC_ALL=C
vn=${VN_BENCH_VN:-$root/build/release/vn}
[ -n "${VN_BENCH_VN:-}" ] || "$root/scripts/vn" -h >/dev/null
mkdir -p "$data"
for mb in 1 4 16; do
    [ -f "$data/line$mb.txt" ] && continue
    python3 - "$data/line$mb.txt" "$mb" <<'EOF'
import random, sys
r = random.Random(1)
parts = []
for i in range(int(sys.argv[2]) * 10000):
    parts.append("".join(r.choice("abcdefghij") for _ in range(99)) + ("Q" if i % 7 == 3 else "Y"))
open(sys.argv[1], "w").write("".join(parts) + "\n")
EOF
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# cpu <command>: the median of the runs' user + system seconds
cpu() {
    local r t=()
    for ((r = 0; r < runs; r++)); do
        /usr/bin/time -f '%U %S' -o "$data/time" bash -c "$1" >/dev/null 2>&1 || true
        t+=("$(tail -1 "$data/time" | awk '{print $1 + $2}')")
    done
    printf '%s\n' "${t[@]}" | median
}
printf '%-34s %-6s %8s %8s %8s %8s %8s %8s  %s\n' case input "1 MB" "/MB" "4 MB" "/MB" "16 MB" "/MB" "16/1"
row() { # row <name> <vn arguments>
    local name=$1 args=$2 input
    for input in file stdin pipe; do
        local line=() per1=
        for mb in 1 4 16; do
            local f="$data/line$mb.txt" cmd
            case $input in
            file) cmd="$vn $f $args" ;;
            stdin) cmd="$vn -stdin $args <$f" ;;
            pipe) cmd="cat $f | $vn -stdin $args" ;;
            esac
            local s
            s=$(cpu "$cmd")
            local per
            per=$(awk -v s="$s" -v m="$mb" 'BEGIN{printf "%.4f", s / m}')
            [ -n "$per1" ] || per1=$per
            line+=("$s" "$per")
        done
        printf '%-34s %-6s %8s %8s %8s %8s %8s %8s  %s\n' "$name" "$input" "${line[@]}" \
            "$(awk -v a="${line[5]}" -v b="${line[1]}" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}')"
    done
}
row "byte of a set: -r:[YQ] -o:B" "'-r:[YQ]' -o:B"
row "byte of a set: -r:Y|Q -tmc -o:" "'-r:Y|Q' -tmc -o:"
row "forward runs: -r:[a-j]+ -tmc" "'-r:[a-j]+' -tmc -o:"
row "byte of a set: -r:[A-Z] -tmc" "'-r:[A-Z]' -tmc -o:"
row "forward: -r:[YQ]a* -tmc" "'-r:[YQ]a*' -tmc -o:"
row "forward, engine: -r:[YQ]|ab -tmc" "'-r:[YQ]|ab' -tmc -o:"
row "occurrence: -r:Y -tmc" "'-r:Y' -tmc -o:"
row "string: -f:Y -tmc" "'-f:Y' -tmc -o:"
row "around: -r:[a-j]Y[a-j] -tmc" "'-r:[a-j]Y[a-j]' -tmc -o:"
row "around, two strings: -r:aY|bQ -tmc" "'-r:aY|bQ' -tmc -o:"
row "fixed class run: -r:Y[a-j] -tmc" "'-r:Y[a-j]' -tmc -o:"
row "class run: -r:[a-j]+[QY][a-j]{2}[YQ]? -tmc" "'-r:[a-j]+[QY][a-j]{2}[YQ]?' -tmc -o:"
row "lookahead: -r:***:a(?=Y) -tmc" "'-r:***:a(?=Y)' -tmc -o:"
row "no case: -ric:y -tmc" "'-ric:y' -tmc -o:"
row "no case: -ric:[a-j]y -tmc" "'-ric:[a-j]y' -tmc -o:"
row "across lines: -rnnl:Y[a-j] -tmc" "'-rnnl:Y[a-j]' -tmc -o:"
row "across lines: -rnnl:[YQ] -tmc" "'-rnnl:[YQ]' -tmc -o:"
