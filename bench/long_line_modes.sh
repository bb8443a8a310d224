#!/usr/bin/env bash
# Times vn finding every match of one long line thick with matches (99 random letters a-j and a Y,
# over and over, a Q in every seventh place of the Y), in each way the scanner can take a pattern,
# on lines of 1, 4 and 16 MB: from a file, from standard input and through a pipe. A search that
# costs the line so far for each match shows as a time per MB that grows with the line; a linear one
# keeps it (the last column: the time per MB on 16 MB over that on 1 MB). Each row is the median of
# several runs' CPU time (user + system). Not part of the test suite.
#
# A second table prints what the output shows of a line of 100 MB (the 1 MB line 100 times and a
# word found once): a line range's line and block, and the whole input (C), from a file (read again
# when printed) and from standard input (held), with the peak resident size of vn, of a base build
# and of grep doing the same work where it can.
#
# Usage: bench/long_line_modes.sh [data directory, default /tmp/vn_long_lines] [runs, default 3]
# VN_BENCH_VN=/path/to/vn times that binary in place of the release build; VN_BENCH_BASE=/path/to/vn
# adds a base build to the second table.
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

# VN_BENCH_TABLES=text-match runs only this table: a match as long as the text (`***:.+$`: `.` takes
# line ends outside the newline mode and `$` is the text's end; `***:.*$` the same that may be
# empty), counted (-tmc -o:) and given by its offsets (-o:B:S), beside the end-anchored neighbours
# whose matches reach back a little (`***:[^;]$`, `***:\S+\s*$`, and `[^;]$` at each line's end,
# counted), on the first 50 and 100 MB of VN_BENCH_BIG (else of /usr/include's headers one
# after the other), from a file and through a pipe: CPU seconds (median) and peak resident MiB
# (largest) of vn and of each build VN_BENCH_BASE names (several, space-separated). Then what the
# end-anchored search reads of the whole VN_BENCH_BIG file (read and pread calls and MiB, by strace),
# with formats that show nothing in front of the match and with one that shows the line number.
text_match_table() {
    local src=${VN_BENCH_BIG:-$data/headers.txt} mb f b input fmt cmd t m r
    if [ ! -f "$src" ]; then
        find /usr/include -name '*.h' -type f -print0 | sort -z | xargs -0 cat >"$src.part"
        mv "$src.part" "$src"
    fi
    printf '%-30s %-5s %-5s' "case" input MB
    for b in "$vn" ${VN_BENCH_BASE:-}; do printf ' %14s' "$(basename "$b")"; done
    printf '   (CPU s / peak MiB)\n'
    # The match as long as the text, the same shape matching the empty string too (`***:.*$`), and
    # neighbours whose matches reach back a little, which must not slow.
    local pat
    for mb in 50 100; do
        f=$data/first$mb.txt
        [ -f "$f" ] || head -c $((mb * 1000000)) "$src" >"$f"
        for pat in '***:.+$' '***:.*$' '***:[^;]$' '***:\S+\s*$' '[^;]$'; do
        for fmt in "-tmc -o:" "-o:B:S"; do
            case $pat in '***:.'*) ;; *) [ "$fmt" = "-tmc -o:" ] || continue ;; esac
            for input in file pipe; do
                printf '%-30s %-5s %-5s' "-r:$pat $fmt" "$input" "$mb"
                for b in "$vn" ${VN_BENCH_BASE:-}; do
                    cmd="$b $f '-r:$pat' $fmt"
                    [ "$input" = pipe ] && cmd="cat $f | $b -stdin '-r:$pat' $fmt"
                    t=() m=0
                    for ((r = 0; r < runs; r++)); do
                        /usr/bin/time -f '%U %S %M' -o "$data/time" bash -c "$cmd" >/dev/null 2>&1 || true
                        t+=("$(tail -1 "$data/time" | awk '{print $1 + $2}')")
                        m=$(tail -1 "$data/time" | awk -v m="$m" '{k = $3 / 1024; print (k > m ? k : m)}')
                    done
                    printf ' %8s / %3.0f' "$(printf '%s\n' "${t[@]}" | median)" "$m"
                done
                printf '\n'
            done
        done
        done
    done
    [ -n "${VN_BENCH_BIG:-}" ] || return 0
    echo
    printf '%-40s' "reads of $(basename "$VN_BENCH_BIG") ($(($(stat -c %s "$VN_BENCH_BIG") / 1048576)) MiB)"
    for b in "$vn" ${VN_BENCH_BASE:-}; do printf ' %22s' "$(basename "$b")"; done
    printf '   (calls / MiB / CPU s)\n'
    for cmd in "'-r:***:[^;]\$' -o:O:s" "'-r:***:\\S+\\s*\$' -o:B:S:k" "'-r:***:[^;]\$' -tmc -o:" \
        "'-r:***:.+\$' -o:B:S" "'-r:***:[^;]\$' -o:l:O"; do
        printf '%-40s' "$cmd"
        for b in "$vn" ${VN_BENCH_BASE:-}; do
            bash -c "strace -f -e trace=read,pread64 -o $data/strace $b $VN_BENCH_BIG $cmd" >/dev/null 2>&1 || true
            m=$(awk -F'= ' '/read/ {n++; s += $NF} END {printf "%d / %.1f", n, s / 1048576}' "$data/strace")
            t=$(cpu "$b $VN_BENCH_BIG $cmd")
            printf ' %22s' "$m / $t"
        done
        printf '\n'
    done
}
if [ "${VN_BENCH_TABLES:-all}" = text-match ]; then
    text_match_table
    exit 0
fi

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

# The second table: CPU seconds (median) and peak resident MiB (largest) of each run of the line of
# 100 MB, for vn, the base build and the peer.
line100=$data/line100.txt
if [ ! -f "$line100" ]; then
    one=$(head -c -1 "$data/line1.txt")
    for ((i = 0; i < 100; i++)); do printf %s "$one"; done >"$line100.part"
    printf ' UNIQUE\n' >>"$line100.part"
    mv "$line100.part" "$line100"
fi
base=${VN_BENCH_BASE:-}
# cpu_rss <command>: the median of the runs' user + system seconds and the largest resident MiB
cpu_rss() {
    local r t=() m=0
    for ((r = 0; r < runs; r++)); do
        /usr/bin/time -f '%U %S %M' -o "$data/time" bash -c "$1" >/dev/null 2>&1 || true
        t+=("$(tail -1 "$data/time" | awk '{print $1 + $2}')")
        m=$(tail -1 "$data/time" | awk -v m="$m" '{k = $3 / 1024; print (k > m ? k : m)}')
    done
    printf '%s %.0f\n' "$(printf '%s\n' "${t[@]}" | median)" "$m"
}
echo
printf '%-40s %-6s %8s %8s %8s %8s %8s %8s  %s\n' "case (line of 100 MB)" input "vn s" "vn MiB" "base s" \
    "base MiB" "peer s" "peer MiB" "vn/base vn/peer"
row100() { # row100 <name> <input: file or stdin> <vn arguments> [peer command]
    local name=$1 input=$2 args=$3 peer=${4:-} v b p vs bs ps
    local in="$line100"
    [ "$input" = stdin ] && in="-stdin <$line100"
    v=$(cpu_rss "$vn $in $args")
    b="- -"
    [ -z "$base" ] || b=$(cpu_rss "$base $in $args")
    p="- -"
    [ -z "$peer" ] || p=$(cpu_rss "$peer")
    vs=${v% *} bs=${b% *} ps=${p% *}
    printf '%-40s %-6s %8s %8s %8s %8s %8s %8s  %s %s\n' "$name" "$input" $v $b $p \
        "$(awk -v a="$vs" -v b="$bs" 'BEGIN{if (b == "-" || b == 0) print "-"; else printf "%.2f", a / b}')" \
        "$(awk -v a="$vs" -v b="$ps" 'BEGIN{if (b == "-" || b == 0) print "-"; else printf "%.2f", a / b}')"
}
row100 "line range, line: -l:1-1 -o:c" file "-l:1-1 -o:c" "grep -m1 '' $line100"
row100 "line range, line: -l:1-1 -o:c" stdin "-l:1-1 -o:c" "grep -m1 '' <$line100"
row100 "line range, number: -l:1-1 -o:l:O" file "-l:1-1 -o:l:O"
row100 "line range, block: -l:1 '-o:s|k'" file "-l:1 '-o:s|k'"
row100 "line range, line and block: -l:1-1 '-o:c|k'" file "-l:1-1 '-o:c|k'"
row100 "line range, block as read: -l:1-1 -o:k" file "-l:1-1 -o:k" "grep -m1 '' $line100"
row100 "whole input: -f:UNIQUE -o:C" file "-f:UNIQUE -o:C" "grep -q UNIQUE $line100 && cat $line100"
row100 "whole input: -f:UNIQUE -o:C" stdin "-f:UNIQUE -o:C" "grep -q UNIQUE $line100 && cat $line100"
row100 "whole input and offset: -r:UNIQUE -o:O:C" file "-r:UNIQUE -o:O:C"

echo
text_match_table
