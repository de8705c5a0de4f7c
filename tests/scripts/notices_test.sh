#!/usr/bin/env bash
# The third-party notices against what the programs really carry: for each program and each
# component, the component's marker (a symbol it defines, or the font's name) is found in the
# program exactly when the notices name that program in the component's section. A library
# linked in or dropped without the notices following fails here.
# Usage: notices_test.sh NOTICES PROGRAM... (Windows programs end in .exe or .dll; others are
# the Linux builds)
set -uo pipefail
notices=${1:?usage: notices_test.sh NOTICES PROGRAM...}
shift
status=0

# Section title (its start), then how to find it: "sym REGEX" over the demangled defined
# symbols, or "text STRING" over the bytes. Ryu and fast_float sit in an anonymous namespace of
# libstdc++ and are mostly inlined: their data sections' names are what is left of them.
components=(
    "Liberation Sans|text Liberation Sans"
    "Dear ImGui|sym ImGui::"
    "imgl3w |sym (^| )imgl3w"
    "stb_textedit |sym ImStb::stb_text"
    "FreeType |sym (^| )FT_(Init_FreeType|New_Memory_Face)$"
    "nlohmann/json|sym nlohmann::"
    "stb |sym (^| )(stbi|stbtt|stbrp)_"
    "GCC runtime libraries|sym (^| )(__cxa_throw|_Unwind_RaiseException)$"
    "Ryu |sym ryu::|_GLOBAL__N_13ryu"
    "fast_float |sym fast_float::|_GLOBAL__N_110fast_float"
    "MinGW-w64 runtime|sym (^| )__mingw_"
    "winpthreads|sym (^| )pthread_mutex_lock$"
)

# The "Windows:" or "Linux:" line of the section whose title starts with $1.
listed() {
    tr -d '\r' <"$notices" | awk -v title="$1" -v platform="$2:" '
        rule && /^[0-9]+\. / { inside = index(substr($0, index($0, " ") + 1), title) == 1 }
        { rule = /^==========+$/ }
        inside && $1 == platform { sub(/^[^:]*: */, ""); print; exit }'
}

for program in "$@"; do
    name=$(basename "$program")
    case $name in
        *.exe | *.dll) platform=Windows nm=x86_64-w64-mingw32-nm ;;
        *) platform=Linux nm=nm ;;
    esac
    symbols=$("$nm" -C --defined-only "$program" 2>/dev/null)
    [ -n "$symbols" ] || { echo "FAIL $name: no symbols to look at"; status=1; continue; }
    for entry in "${components[@]}"; do
        title=${entry%%|*} how=${entry#*|}
        kind=${how%% *} marker=${how#* }
        if [ "$kind" == sym ]; then
            grep -qE -- "$marker" <<<"$symbols" && carried=yes || carried=no
        else
            grep -qaF -- "$marker" "$program" && carried=yes || carried=no
        fi
        line=$(listed "$title" "$platform")
        [[ ", $line," == *", $name,"* ]] && named=yes || named=no
        if [ "$carried" != "$named" ]; then
            echo "FAIL $name: carries ${title% } $carried, named in its notices section $named"
            status=1
        fi
    done
done
# Every section has a marker above, so nothing goes unchecked.
while read -r title; do
    known=no
    for entry in "${components[@]}"; do [[ "$title" == "${entry%%|*}"* ]] && known=yes; done
    [ "$known" == yes ] || { echo "FAIL no marker for the section \"$title\""; status=1; }
done < <(tr -d '\r' <"$notices" | awk 'rule && /^[0-9]+\. / { sub(/^[0-9]+\. /, ""); print } { rule = /^==========+$/ }')
if LC_ALL=C grep -q '[^ -~]' <(tr -d '\r' <"$notices"); then
    echo "FAIL the notices hold characters other than printable ASCII"
    status=1
fi
[ "$status" -eq 0 ] && echo "ok   the notices name what $(printf '%s ' "${@##*/}")carry"
exit "$status"
