#!/usr/bin/env bash
# Counts the instructions vn executes on each case of bench/vn_vs_grep.sh, for several builds side
# by side: valgrind's callgrind counts them the same on a busy machine as on a quiet one, where wall
# times on a shared machine spread by 20-30%. The inputs are cut down (the first 20 MB of the large
# file, of the log and of the 100 MiB file; 8 MB of the open-match file; 20 MB of the long line; 2 MB
# of the line with a match every 100 bytes) so that a run under callgrind takes seconds. Every
# build's output is compared with the first build's. A build that takes longer than the limit
# natively is not counted on that case ("-").
#
# Usage: bench/vn_instructions.sh <data directory of vn_vs_grep.sh> <work directory> vn [vn...]
# VN_BENCH_CASES="dense-hex c-array" counts only the cases named; VN_BENCH_BIG as in vn_vs_grep.sh;
# VN_INSTR_JOBS (default 4) runs at once; VN_INSTR_LIMIT (default 3) seconds a native run may take.
# Prints one row per case: each build's instructions in millions and its ratio to every other
# build's ("b1/b2").
set -euo pipefail
[ $# -ge 3 ] || {
    echo "usage: $0 <data directory> <work directory> vn [vn...]" >&2
    exit 2
}
data=$1
work=$2
shift 2
builds=("$@")
jobs=${VN_INSTR_JOBS:-4}
limit=${VN_INSTR_LIMIT:-3}
export LC_ALL=C
mkdir -p "$work/in" "$work/cg"

cut_input() { # cut_input <name> <source> <bytes>: the first <bytes> of <source>, made once
    [ -f "$work/in/$1" ] || head -c "$3" "$2" >"$work/in/$1"
    echo "$work/in/$1"
}
big=$(cut_input big20.c "${VN_BENCH_BIG:-$data/big.c}" 20000000)
c20=$(cut_input c20.c "$data/c100.c" 20000000)
log20=$(cut_input log20.txt "$data/log.txt" 20000000)
open8=$(cut_input open8.txt "$data/open.txt" 8000000)
yline2=$(cut_input yline2.txt "$data/yline.txt" 2000000)
[ -f "$work/in/longline20" ] || { head -c 20000000 "$data/longline"; echo " struct PM_RESUME"; } >"$work/in/longline20"
longline=$work/in/longline20
[ -f "$work/in/oneline20" ] || { head -c 20000000 "$data/oneline100.txt"; echo; } >"$work/in/oneline20"
oneline=$work/in/oneline20
[ -f "$work/in/headers20.h" ] || head -c 20000000 "$data/headers.h" >"$work/in/headers20.h"
headers20=$work/in/headers20.h
small=$data/small.c

# Each case: <name>|<directory>|<command, VN standing for the build>. The commands are the vn
# commands of vn_vs_grep.sh on the cut inputs.
cases=(
    "rare|$data|VN $big -f:PM_RESUME -o:l:c"
    "frequent|$data|VN $big -f:return -o:B:k"
    "case-insensitive|$data|VN $big -fic:pm_resume -o:l:c"
    "count|$data|VN $big -f:return -tmc -o:"
    "line-range|$data|VN $big -l:100000-100100"
    "tree|$data|VN -s '$data/tree/*.c' -f:PM_RESUME -o:F:c"
    "stdin|$data|cat $big | VN -f:PM_RESUME"
    "stdin-count|$data|cat $big | VN -f:PM_RESUME -tmc -o:"
    "stdin-long-line|$data|cat $longline | VN -stdin -f:PM_RESUME"
    "stdin-long-line-re|$data|cat $longline | VN -stdin -r:'[A-Z]+_RESUME'"
    "8000-names|$data/many|VN *.txt -f:PM_RESUME -o:f:c"
    "re-resume|$data|VN $big -r:'[A-Z]+_RESUME' -o:B:k"
    "re-mutex|$data|VN $big -r:'mutex_(un)?lock' -o:B:k"
    "re-static|$data|VN $big -r:'static (int|void) [a-z_]+\(' -o:B:k"
    "re-nocase|$data|VN $big -ric:'pm_resume' -o:B:k"
    "re-upper-digits|$data|VN $big -r:'[A-Z]{4}[0-9]{4}' -tmc -o:"
    "re-inner-q|$data|VN $big -r:'[a-z]+_[0-9]+q' -tmc -o:"
    "re-space-zq|$data|VN $big -r:'\w+\s+\w+zq' -tmc -o:"
    "re-float|$data|VN $big -r:'[0-9]+\.[0-9]+e[0-9]' -tmc -o:"
    "re-nocase-noliteral|$data|VN $big -ric:'[a-z]{4}[0-9]{4}' -tmc -o:"
    "re-class-upper-lower|$data|VN $big -r:'[A-Z]{3}_[a-z]{3}' -tmc -o:"
    "re-class-x-y|$data|VN $big -r:'x[a-f][0-9]y' -tmc -o:"
    "re-class-digits|$data|VN $big -r:'[a-z]_[0-9]{2}' -tmc -o:"
    "re-dot-newline|$data|VN $big -rnnl:'foo.bar' -tmc -o:"
    "dense-line-0x|$data|VN $data/d1.txt -r:'0x' -tmc -o:"
    "dense-line-def|$data|VN $data/d1.txt -r:'def' -tmc -o:"
    "dense-line-f0x|$data|VN $data/d1.txt -f:0x -tmc -o:"
    "dense-hex|$data|VN $data/hex.txt -r:'0x[0-9a-f]{8}' -tmc -o:"
    "dense-hex-big|$data|VN $big -r:'0x[0-9a-f]{8}' -tmc -o:"
    "dense-e|$data|VN $small -r:'e' -tmc -o:"
    "dense-word|$data|VN $small -r:'[a-z]+' -tmc -o:"
    "dense-nocase-word|$data|VN $small -ric:'return' -tmc -o:"
    "dense-word-end|$data|VN $small -r:'***:[a-z]+\y' -tmc -o:"
    "dense-e-word-end|$data|VN $small -r:'***:e\M' -tmc -o:"
    "dense-classes|$data|VN $big -ric:'[a-z]{4}[0-9]{4}' -tmc -o:"
    "dense-abecd-e|$data|VN $data/abecd.txt -r:'e' -tmc -o:"
    "dense-abecd-alt|$data|VN $data/abecd.txt -r:'(ab|cd)' -tmc -o:"
    "dense-e-or-qz|$data|VN $c20 -r:'e|QZ' -tmc -o:"
    "dense-long-line|$data|VN $data/longdense.txt -r:'0x[0-9a-f]+' -tmc -o:"
    "alt-30-words|$data|VN $big -r:'memcpy|memmove|memset|memcmp|strlen|strcmp|strncmp|strcpy|strncpy|strcat|strchr|strrchr|strstr|sprintf|snprintf|printf|fprintf|fopen|fclose|fread|fwrite|fseek|ftell|fflush|malloc|calloc|realloc|free|abort|exit' -tmc -o:"
    "alt-30-words-nocase|$data|VN $big -ric:'memcpy|memmove|memset|memcmp|strlen|strcmp|strncmp|strcpy|strncpy|strcat|strchr|strrchr|strstr|sprintf|snprintf|printf|fprintf|fopen|fclose|fread|fwrite|fseek|ftell|fflush|malloc|calloc|realloc|free|abort|exit' -tmc -o:"
    "alt-keywords|$data|VN $big -r:'if|else|while|for|switch|case|break|continue|return|goto|do|default' -tmc -o:"
    "alt-50-posix|$data|VN $big -r:'open|close|read|write|lseek|fstat|stat|lstat|mmap|munmap|fork|execve|waitpid|pipe|dup2|chdir|getcwd|mkdir|rmdir|unlink|rename|chmod|chown|kill|signal|sigaction|select|poll|socket|bind|listen|accept|connect|send|recv|sendto|recvfrom|setsockopt|getsockopt|fcntl|ioctl|getpid|getppid|getuid|geteuid|setuid|setgid|nanosleep|clock_gettime|gettimeofday' -tmc -o:"
    "alt-2-words|$data|VN $big -r:'memcpy|return' -tmc -o:"
    "alt-class-branch|$data|VN $big -r:'if|else|[a-z]hile|for|switch|case' -tmc -o:"
    "alt-anchor-branch|$data|VN $big -r:'^if|else|while|for|switch|case' -tmc -o:"
    "alt-bounded-words|$data|VN $big -r:'***:\\y(if|else|while|for|switch|case|return|goto)\\y' -tmc -o:"
    "alt-log-level|$data|VN $log20 -r:'(ERROR|WARN|INFO|DEBUG)[: ]' -tmc -o:"
    "long-line-set|$data|VN $yline2 -r:'[YQ]' -o:B:k"
    "pipe-long-line-set|$data|cat $yline2 | VN -stdin -r:'Y|Q' -tmc -o:"
    "c-array|$data|VN $big -r:'(unsigned )?(int|long|short|char) [a-z_]+\[[0-9]+\]' -tmc -o:"
    "c-trailing-blank|$data|VN $big -r:'[[:blank:]]+\$' -tmc -o:"
    "c-assign-number|$data|VN $big -r:'[a-zA-Z_][a-zA-Z0-9_]*[[:blank:]]*=[[:blank:]]*[0-9]+;' -tmc -o:"
    "dense-long-line-backref|$data|VN $data/longdense.txt -r:'***:(e) \1?' -tmc -o:"
    "backref-ab-triple|$data|VN $data/ab.txt -r:'***:(a|b)\1\1' -o:B:k"
    "backref-double-letter|$data|VN $data/words.txt -r:'***:(\w)\1' -o:B:k"
    "backref-dense-double|$data|VN $small -r:'***:(\w)\1' -o:B:k"
    "backref-sparse-words|$data|VN $small -r:'***:\m(\w+) \1\M' -o:B:k"
    "backref-doubled-words|$data|VN $data/doubled.txt -r:'***:([a-z]+) \1\y' -o:B:k"
    "backref-abcd-last|$data|VN $data/abcd.txt -r:'***:(a|b)*\1' -o:B:k"
    "backref-pairs-line|$data|VN $data/abline.txt -r:'***:((a|b)\2)+' -o:B:k"
    "pipe-dense-hex|$data|cat $data/hex.txt | VN -stdin -r:'0x[0-9a-f]{8}' -tmc -o:"
    "pipe-open-match|$data|cat $open8 | VN -stdin -rnnl:'e.*Q' -o:B:s"
    "file-open-match|$data|VN $open8 -rnnl:'e.*Q' -o:B:s"
    "start-digit-suffix|$data|VN $big -r:'***:[0-9]+(UL|ULL|U|L)\y' -tmc -o:"
    "start-digits-letters|$data|VN $big -r:'[0-9]+[a-z]+' -tmc -o:"
    "start-capital-ident|$data|VN $big -r:'[A-Z][A-Z0-9_]+' -tmc -o:"
    "start-letter-digits|$data|VN $big -r:'[a-z][0-9]+[a-z_]*' -tmc -o:"
    "start-bigrams|$data|VN $big -r:'(th|he|in|er|an|re)[a-z]*[0-9]' -tmc -o:"
    "start-blank-word|$data|VN $big -r:'[ $(printf '\t')][a-z]+' -tmc -o:"
    "start-capital-word|$data|VN $big -r:'[A-Z][a-z]+' -tmc -o:"
    "one-line-resume|$data|VN $oneline -r:'[A-Z]+_RESUME' -tmc -o:"
    "one-line-names|$data|VN $oneline -r:'[A-Z][A-Z0-9_]{3,}' -tmc -o:"
    "one-line-fixed|$data|VN $oneline -f:PM_RESUME -tmc -o:"
    "alt-4-names|$data|VN $big -r:'ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT' -tmc -o:"
    "alt-4-names-nocase|$data|VN $big -ric:'ERR_SYS|PME_TURN_OFF|LINK_REQ_RST|CFG_BME_EVT' -tmc -o:"
    "camel-words|$data|VN $big -r:'***:\y[A-Z][a-z]+[A-Z]\w*' -tmc -o:"
    "upper-runs|$data|VN $big -r:'[A-Z_]{20,}' -o:B:k"
    "struct-lines|$data|VN $big -r:'struct.*\{' -o:c"
    "static-xdr-lines|$data|VN $big -r:'static.*xdr_opaque_auth' -o:c"
    "needle-common-pair|$data|VN $headers20 -r:'[a-z]?,(R_TILEPR|add_wch)?__is ' -tmc -o:"
    "define-joined|$data|VN $headers20 -r:'^\s*#\s*define\s+\w+' -tmc -o:"
    "newline-words|$data|VN $big -r:'\w{5}\s+\w{5}\s+\w{5}\s+\w{5}\s+\w{5}' -tmc -o:"
    "newline-arith|$data|VN $big -r:'[[:digit:]]+[[:space:]]*[*/+-][[:space:]]*[[:digit:]]+' -tmc -o:"
    "newline-blank-word|$data|VN $headers20 -r:'[ $(printf '\t')][_a-zA-Z]+\s{2,8}' -tmc -o:"
    "newline-no-stop|$data|VN $big -r:'[^;(]{50}' -tmc -o:"
    "framed-anchor|$data|VN $headers20 -r:'***:^(x9|R_ARM_|x30F|glPopAtt|x826E|nspose|HI|hopef)?[^ ]{5}\$' -tmc -o:"
    "framed-word-end|$data|VN $headers20 -r:'***:\y[^ ]{1,4}[^ ]+[[:blank:]]?\$' -tmc -o:"
    "framed-gapped-runs|$data|VN $headers20 -r:'***:\y[^a-z]?[^a-z]{5}\y' -tmc -o:"
    "framed-gapped-nocase|$data|VN $headers20 -ric:'***:\y[A-Z_]{2}[0-9a-f].{1,4}\w{5}\M' -tmc -o:"
    "framed-word-lists|$data|VN $headers20 -ric:'***:\y(Scisso|nby|_BLUE_|glColor|re|sz|gcc|num|PE_ARB|getMod|ntRes|__UNIXW|Ice|uts|lback|xX|x305D|FOR|sc|XK_kana_|DEXEDFVP|XAllo|shmseg|_XRadia|closu|x959D|ratei|GQCO|GL|GetEx)+[^ ]+(ATTRIB|XkbSA|ffi_ty|glVert|EVP_PK|x4|pthrea|GL_TEX|Xm|_IO|FT_Ge|GDK_KE|yyl|png_s|size|EXT|cairo|MAX|snd_p|LIBXM|QT_|DBus|xcb_x|gtk|Ac|ht|Elf|__u|va|XK_)+' -tmc -o:"
    "framed-end-any|$data|VN $headers20 -r:'***:[^;]\$' -tmc -o:"
    "framed-boundary-blanks|$data|VN $headers20 -r:'***:\\y[ $(printf '\t')]*' -tmc -o:"
    "framed-end-classes|$data|VN $headers20 -r:'***:[^a-z]{1,4}\$' -tmc -o:"
    "framed-end-classes-nocase|$data|VN $headers20 -ric:'***:[^a-z]{1,4}\$' -tmc -o:"
    "framed-end-dot|$data|VN $headers20 -r:'***:.\$' -tmc -o:"
    "framed-end-byte|$data|VN $headers20 -r:'***:x\$' -tmc -o:"
    "line-end-any|$data|VN $headers20 -r:'[^;]\$' -tmc -o:"
    "line-end-classes|$data|VN $headers20 -r:'[^a-z]{1,4}\$' -tmc -o:"
    "line-end-framed|$data|VN $headers20 -r:'***:(?n)[^;]\$' -tmc -o:"
    "line-end-nocase|$data|VN $headers20 -ric:'[^;]\$' -tmc -o:"
    "line-end-space|$data|VN $headers20 -r:'[^;]\s*\$' -tmc -o:"
    "line-end-branch|$data|VN $headers20 -r:'***:(?n)([^;]\$|zzqq)' -tmc -o:"
    "line-end-branch-bare|$data|VN $headers20 -r:'***:(?n)[^;]\$|zzqq' -tmc -o:"
    "line-end-branch-plain|$data|VN $headers20 -r:'([^;]\$|zzqq)' -tmc -o:"
    "line-end-branch-nocase|$data|VN $headers20 -ric:'([^;]\$|zzqq)' -tmc -o:"
    "line-end-branch-found|$data|VN $headers20 -r:'***:(?n)([^;]\$|EGLAPI)' -tmc -o:"
    "line-end-branch-words|$data|VN $headers20 -r:'***:(?n)([^;]\$|[A-Z][a-z]+)' -tmc -o:"
    "line-end-branch-words-plain|$data|VN $headers20 -r:'([^;]\$|[A-Z][a-z]+)' -tmc -o:"
    "line-end-branch-words-nocase|$data|VN $headers20 -ric:'([^;]\$|[A-Z][a-z]+)' -tmc -o:"
    "line-end-branch-digits|$data|VN $headers20 -r:'***:(?n)[^;]\$|[a-z]+[0-9]' -tmc -o:"
    "line-end-branch-before|$data|VN $headers20 -r:'***:(?n)(#[^;]*\$|[A-Z]{2}[a-z])' -tmc -o:"
    "line-end-inner-every-byte|$data|VN $headers20 -r:'.(x4004|Move)?' -tmc -o:"
    "line-end-sparse-words|$data|VN $(cut_input sparse-lines20.txt "$data/sparse-lines.txt" 20000000) -r:'***:(?n)([^;]\$|[A-Z][a-z]+)' -tmc -o:"
    "line-end-sparse-digits|$data|VN $(cut_input sparse-lines20.txt "$data/sparse-lines.txt" 20000000) -r:'***:(?n)[^;]\$|[a-z]+[0-9]' -tmc -o:"
    "line-end-words-sparse|$data|VN $(cut_input semicolon-lines20.txt "$data/semicolon-lines.txt" 20000000) -r:'***:(?n)([^;]\$|[A-Z][a-z]+)' -tmc -o:"
    "line-end-digits-sparse|$data|VN $(cut_input semicolon-lines20.txt "$data/semicolon-lines.txt" 20000000) -r:'***:(?n)[^;]\$|[a-z]+[0-9]' -tmc -o:"
    "line-end-sparse|$data|VN $(cut_input sparse-lines20.txt "$data/sparse-lines.txt" 20000000) -r:'[^;]\$' -tmc -o:"
    "line-end-sparse-space|$data|VN $(cut_input sparse-lines20.txt "$data/sparse-lines.txt" 20000000) -r:'[^;]\s*\$' -tmc -o:"
    "capitals-word-end|$data|VN $headers20 -r:'***:(?n)[A-Z]{5}\y' -tmc -o:"
    "nocase-rare-string|$data|VN $headers20 -ric:'GL_CLIP0xRION' -tmc -o:"
    "counted-any-blanks-digits|$data|VN $headers20 -r:'.{3,}[A-Z_]*\s{1,4}\s+\d{2}' -tmc -o:"
    "counted-any-blank-digits|$data|VN $headers20 -r:'.{3,}\s+\d{2}' -tmc -o:"
    "counted-capitals-blanks-digit|$data|VN $headers20 -r:'[A-Z_]*\s{1,4}\d' -tmc -o:"
    "nocase-three-strings|$data|VN $headers20 -ric:'(PFNGL|EF_R|jpe)' -tmc -o:"
    "nocase-word-frame|$data|VN $headers20 -ric:'***:\m[0-9a-f]?SampliFO (newLin|Z_STR)?\M' -tmc -o:"
    "one-byte-frequent|$data|VN $headers20 -r:'=' -tmc -o:"
    "class-optional-words|$data|VN $headers20 -r:'[_a-zA-Z](sqlite3|xGeo)?' -tmc -o:"
    "hex-16-offsets|$data|VN $big -r:'0x[0-9a-fA-F]{16}' -o:B:k"
    "dense-capital-lower|$data|VN $(cut_input dense-AbAb20.txt "$data/dense-AbAb.txt" 20000000) -r:'[A-Z][a-z]+' -tmc -o:"
    "dense-blank-letters|$data|VN $(cut_input dense-abc20.txt "$data/dense-abc.txt" 20000000) -r:'[ $(printf '\t')][a-z]+' -tmc -o:"
    "dense-capital-digits|$data|VN $(cut_input dense-A1-20.txt "$data/dense-A1.txt" 20000000) -r:'[A-Z][0-9]+' -tmc -o:"
    "dense-capital-lower-pipe|$data|cat $(cut_input dense-AbAb20.txt "$data/dense-AbAb.txt" 20000000) | VN -stdin -r:'[A-Z][a-z]+' -tmc -o:"
    "dense-capital-digits-offsets|$data|VN $(cut_input dense-A1-2.txt "$data/dense-A1.txt" 2000000) -r:'[A-Z][0-9]+' -o:B:k"
    "adversarial-capitals-letters|$data|VN $data/adversarial.txt -r:'[A-Z]*[[:alpha:]]+' -tmc -o:"
    "adversarial-end-classes|$data|VN $data/adversarial.txt -r:'***:[^a-z]{1,4}\$' -tmc -o:"
    "one-line-end-or-string|$data|VN $oneline -r:'***:[^;]\$|zzqq' -tmc -o:"
    "one-line-end-or-string-group|$data|VN $oneline -r:'***:([^;]\$|zzqq)' -tmc -o:"
    "one-line-end-or-resume|$data|VN $oneline -r:'***:[^;]\$|PM_RESUME' -tmc -o:"
    "gapped-words-200|$data|VN $(cut_input gapped-200-4.txt "$data/gapped-200.txt" 4194304) -r:'***:\y[^a-z]?[^a-z]{5}\y' -tmc -o:"
    "gapped-words-20000|$data|VN $(cut_input gapped-20000-4.txt "$data/gapped-20000.txt" 4194304) -r:'***:\y[^a-z]?[^a-z]{5}\y' -tmc -o:"
    # Found by the shape guard slower than older builds, and the shapes one step away: a line that
    # begins with three bytes or more that are no lower-case letter (an indentation, a name in
    # capitals) and digits behind them, where a match may begin only behind a line end; and a run of
    # capitals at least 20 long with letters or digits behind it, the capitals each an occurrence of
    # the run looked for.
    "line-start-digits-word|$data|VN $headers20 -r:'***:(?n)^[^a-z]{3,}\d+\M' -tmc -o:"
    "line-start-digits|$data|VN $headers20 -r:'***:(?n)^[^a-z]{3,}\d+' -tmc -o:"
    "line-start-digits-end|$data|VN $headers20 -r:'***:(?n)^[^a-z]{3,}\d+\$' -tmc -o:"
    "line-start-non-lower|$data|VN $headers20 -r:'***:(?n)^[^a-z]{3,}' -tmc -o:"
    "line-start-capitals-digit|$data|VN $headers20 -r:'***:(?n)^[^a-z][A-Z]+\d' -tmc -o:"
    "line-start-capitals-word|$data|VN $headers20 -r:'***:(?n)^[A-Z]{3,}\d+\M' -tmc -o:"
    "capitals-letters-digits|$data|VN $headers20 -r:'[A-Z]{20,}[[:alpha:]]{3,}\d{3,}' -tmc -o:"
    "capitals-digits|$data|VN $headers20 -r:'[A-Z]{20,}\d{3,}' -tmc -o:"
    "capitals-letters|$data|VN $headers20 -r:'[A-Z]{20,}[[:alpha:]]{3,}' -tmc -o:"
    "inner-line-20k|$data|VN $data/inner-line-20k.txt -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$|;' -tmc -o:"
    "inner-line-200k|$data|VN $data/inner-line-200k.txt -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$|;' -tmc -o:"
    "inner-line-sparse|$data|VN $data/inner-line-sparse.txt -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$|;' -tmc -o:"
    "inner-line-no-word-end|$data|VN $data/inner-line-20k.txt -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\$|;' -tmc -o:"
    "inner-line-one-after|$data|VN $data/inner-line-20k.txt -r:'***:(?n).*[[:alpha:]]{2,}.?\$|;' -tmc -o:"
    "inner-line-no-inner|$data|VN $data/inner-line-200k.txt -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$' -tmc -o:"
    "inner-lines-headers|$data|VN $headers20 -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$|;' -tmc -o:"
    "inner-lines-headers-pipe|$data|cat $headers20 | VN -stdin -r:'***:(?n).*[[:alpha:]]{2,}.{1,3}\y\$|;' -tmc -o:"
)
# Alternations of the large file's frequent identifiers (bench/words_of.py), from 200 to 10,000
# words: the work should grow no faster than the number of words.
wordlist="$data/words-$(basename "${VN_BENCH_BIG:-$data/big.c}").txt"
[ -s "$wordlist" ] || "$(dirname "$0")/words_of.py" "${VN_BENCH_BIG:-$data/big.c}" "$wordlist"
# Each alternation is a file of its own, read by the command (the words may hold what the commands'
# placeholders do).
for n in 200 1000 2000 5000 7000 10000; do
    [ -s "$work/in/alt-$n.txt" ] || head -"$n" "$wordlist" | paste -sd'|' >"$work/in/alt-$n.txt"
    cases+=("alt-$n-words|$data|VN $big -r:\"\$(cat $work/in/alt-$n.txt)\" -tmc -o:")
done
cases+=("alt-2000-words-nocase|$data|VN $big -ric:\"\$(cat $work/in/alt-2000.txt)\" -tmc -o:")
# Word lists at and past the bounds of the automaton over their beginnings (the lists of
# vn_vs_grep.sh), on 2 MB of the large file and on one short line (the set-up alone).
[ -s "$work/in/two.c" ] || head -c 2000000 "$big" >"$work/in/two.c"
for n in 2000 10000 16384 16400 20000; do
    [ -s "$data/wordlist-$n.txt" ] || continue
    cases+=("words-$n-2mb|$data|VN $work/in/two.c -r:\"\$(cat $data/wordlist-$n.txt)\" -tmc -o:")
    cases+=("words-$n-setup|$data|VN $data/oneline.txt -r:\"\$(cat $data/wordlist-$n.txt)\" -tmc -o:")
    cases+=("words-$n-2mb-nocase|$data|VN $work/in/two.c -ric:\"\$(cat $data/wordlist-$n.txt)\" -tmc -o:")
    cases+=("words-$n-setup-nocase|$data|VN $data/oneline.txt -ric:\"\$(cat $data/wordlist-$n.txt)\" -tmc -o:")
done
# The word lists of 3 bytes and of 4 to 8 bytes (bench/word_lists.py, as vn_vs_grep.sh makes them),
# from 2,000 to 30,000 words, exact and ignoring case: the set-up alone, and the search of 2 MB.
for kind in w3 w48; do
    for n in 2000 10000 16384 16385 20000 30000; do
        [ -s "$data/$kind-$n.txt" ] || continue
        for ic in "" i; do
            cases+=("$kind-$n-setup${ic:+-nocase}|$data|VN $data/oneline.txt -r${ic:+ic}:\"\$(cat $data/$kind-$n.txt)\" -tmc -o:")
            cases+=("$kind-$n-2mb${ic:+-nocase}|$data|VN $work/in/two.c -r${ic:+ic}:\"\$(cat $data/$kind-$n.txt)\" -tmc -o:")
        done
        # At the bound of 16,385 words also the search of 20 MB after the set-up.
        [ $n != 16385 ] || cases+=("$kind-$n-20mb|$data|VN $big -r:\"\$(cat $data/$kind-$n.txt)\" -tmc -o:")
    done
done

only=${VN_BENCH_CASES:-}
wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# count <case> <build index>: runs the case natively under the time limit, then under callgrind;
# writes the instruction count (or "-") to $work/cg/<case>.<index>.n and the output beside it.
count() {
    local name=$1 k=$2 entry dir cmd vn=${builds[$2]} cg
    for entry in "${cases[@]}"; do
        [ "${entry%%|*}" = "$1" ] && break
    done
    dir=$(echo "$entry" | cut -d'|' -f2)
    cmd=${entry#*|*|}
    cg="valgrind --tool=callgrind --callgrind-out-file=$work/cg/$name.$k.out"
    local rc=0
    (cd "$dir" && timeout "$limit" bash -c "${cmd//VN/$vn}" >/dev/null 2>&1) || rc=$?
    [ $rc != 124 ] || { echo - >"$work/cg/$name.$k.n"; return 0; }
    (cd "$dir" && bash -c "${cmd//VN/$cg $vn}" >"$work/cg/$name.$k.txt" 2>"$work/cg/$name.$k.log") || true
    # A pipe's command runs its own program under valgrind; the total is on its last "Collected".
    awk '/Collected :/ {n = $4} END {print n ? n : "?"}' "$work/cg/$name.$k.log" >"$work/cg/$name.$k.n"
}
names=()
for entry in "${cases[@]}"; do
    wanted "${entry%%|*}" && names+=("${entry%%|*}")
done
for n in "${names[@]}"; do
    for k in "${!builds[@]}"; do
        echo "$n $k"
    done
done | {
    while read -r n k; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
        count "$n" "$k" &
    done
    wait
}

printf '%-24s' case
for k in "${!builds[@]}"; do printf ' %14s' "$(basename "${builds[$k]}")"; done
for ((k = 1; k < ${#builds[@]}; k++)); do printf ' %8s' "b1/b$((k + 1))"; done
echo
for n in "${names[@]}"; do
    printf '%-24s' "$n"
    first=$(cat "$work/cg/$n.0.n")
    for k in "${!builds[@]}"; do
        v=$(cat "$work/cg/$n.$k.n")
        [[ "$v" =~ ^[0-9]+$ ]] && printf ' %14.1f' "$(awk -v v="$v" 'BEGIN{print v / 1e6}')" || printf ' %14s' "$v"
    done
    for ((k = 1; k < ${#builds[@]}; k++)); do
        v=$(cat "$work/cg/$n.$k.n")
        if [[ "$v" =~ ^[0-9]+$ && "$first" =~ ^[0-9]+$ ]]; then
            printf ' %8.3f' "$(awk -v a="$first" -v b="$v" 'BEGIN{print a / b}')"
        else
            printf ' %8s' -
        fi
    done
    echo
    for ((k = 1; k < ${#builds[@]}; k++)); do
        [ "$(cat "$work/cg/$n.$k.n")" = - ] && continue
        # Totals and lines alike; the start-up lines name the build and are left out.
        cmp -s <(grep -v '^## time' "$work/cg/$n.0.txt") <(grep -v '^## time' "$work/cg/$n.$k.txt") ||
            echo "OUTPUT DIFFERS: $n: $(basename "${builds[0]}") vs $(basename "${builds[$k]}")" >&2
    done
done
