#!/usr/bin/env bash
# Reads the resources of the built Windows programs from outside (wrestool and icotool of
# icoutils): icon group 1 with seven 32-bit icons of 16 to 256 pixels, the 256-pixel one stored
# as PNG, and the version block 0.1.3 with "kalvix" as file description and product name.
#   bash tests/e2e/windows/resources.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]
# The programs are read from WINDOWS_FOLDER, the shipped folder (cmake --install), when it is given.
set -uo pipefail
build=$(cd "${2:-${1:?usage: resources.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]}}" && pwd)
command -v wrestool >/dev/null && command -v icotool >/dev/null || { echo "FAIL icoutils is missing: run scripts/setup.sh"; exit 1; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
check() { if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], expected [$3]"; fi; }

# The fixed part and the strings of a version resource, one "name value" a line.
read_version() {
    perl -e '
        local $/; my $b = <STDIN>;
        sub key { my ($at) = @_; my $k = ""; while (1) { my $c = unpack("v", substr($b, $at, 2)); $at += 2; last unless $c; $k .= chr($c); } return ($k, ($at + 3) & ~3); }
        # A block: length, value length, type (1: text in words), key, value, then child blocks.
        sub block {
            my ($at, $path) = @_;
            my ($length, $value_length, $type) = unpack("v3", substr($b, $at, 6));
            my ($key, $value_at) = key($at + 6);
            my $end = $at + $length;
            if ($key eq "VS_VERSION_INFO") {
                my @f = unpack("V13", substr($b, $value_at, 52));
                printf "signature %08X\n", $f[0];
                printf "file_version %d.%d.%d.%d\n", $f[2] >> 16, $f[2] & 0xFFFF, $f[3] >> 16, $f[3] & 0xFFFF;
                printf "product_version %d.%d.%d.%d\n", $f[4] >> 16, $f[4] & 0xFFFF, $f[5] >> 16, $f[5] & 0xFFFF;
            } elsif ($type == 1 && $path =~ m{^StringFileInfo/}) {
                my $text = join "", map { chr } unpack("v*", substr($b, $value_at, 2 * $value_length));
                $text =~ s/\0+$//;
                print "$key $text\n";
            }
            my $child = ($value_at + ($type == 1 ? 2 * $value_length : $value_length) + 3) & ~3;
            while ($child < $end) {
                my $next = block($child, $path eq "" ? ($key eq "VS_VERSION_INFO" ? "" : $key) : "$path/$key");
                last if $next <= $child;
                $child = ($next + 3) & ~3;
            }
            return $end;
        }
        block(0, "");'
}

expected_icons=$(for s in 16 24 32 48 64 128 256; do echo "$s $s 32"; done)
for program in kalvix.exe kalvix-studio.exe kalvix_install.exe kalvix_uninstall.exe; do
    exe="$build/$program"
    if [ ! -e "$exe" ]; then
        fail "$program is missing"
        continue
    fi
    if ! wrestool -x --type=group_icon --name=1 "$exe" >"$T/group.ico" 2>"$T/err" || [ ! -s "$T/group.ico" ]; then
        fail "$program: icon group 1: $(cat "$T/err")"
        continue
    fi
    check "$program: icon group 1 holds seven 32-bit sizes" \
        "$(icotool -l "$T/group.ico" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1 \2 \3/')" \
        "$expected_icons"
    # Each icon's data by its size: the 256-pixel one a PNG file, the others bitmaps.
    formats=$(perl -e 'local $/; my $b = <STDIN>; my $n = unpack("v", substr($b, 4, 2));
        for my $i (0 .. $n - 1) { my ($w, $len, $off) = unpack("C x7 V V", substr($b, 6 + 16 * $i, 16));
            printf "%d %s\n", $w || 256, substr($b, $off, 8) eq "\x89PNG\r\n\x1a\n" ? "png" : "bitmap"; }' <"$T/group.ico")
    check "$program: the 256-pixel icon is PNG, the others bitmaps" "$formats" \
        "$(printf '16 bitmap\n24 bitmap\n32 bitmap\n48 bitmap\n64 bitmap\n128 bitmap\n256 png')"
    icotool -x -o "$T" "$T/group.ico" 2>/dev/null
    check "$program: the 256-pixel image decodes" "$(identify -format '%w %h %[channels]' "$T"/*256x256x32.png 2>/dev/null)" "256 256 srgba"
    rm -f "$T"/*.png

    wrestool -x --raw --type=version --name=1 "$exe" >"$T/version.bin" 2>/dev/null
    version=$(read_version <"$T/version.bin")
    fact() { grep "^$1 " <<<"$version" | cut -d' ' -f2-; }
    check "$program: version signature" "$(fact signature)" FEEF04BD
    check "$program: fixed file version" "$(fact file_version)" 0.1.3.0
    check "$program: fixed product version" "$(fact product_version)" 0.1.3.0
    check "$program: FileVersion" "$(fact FileVersion)" 0.1.3
    check "$program: ProductVersion" "$(fact ProductVersion)" 0.1.3
    check "$program: FileDescription" "$(fact FileDescription)" kalvix
    check "$program: ProductName" "$(fact ProductName)" kalvix
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
