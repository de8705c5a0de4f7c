#!/usr/bin/perl
# Writes a torus as an STL file: the project's own sample and benchmark model.
#   perl scripts/make_torus_stl.pl OUT.stl [RING_SEGMENTS [TUBE_SEGMENTS [binary|ascii]]]
# The torus has RING_SEGMENTS x TUBE_SEGMENTS x 2 triangles (default 48 x 24, binary).
use strict;
use warnings;

my ($out, $ring, $tube, $format) = @ARGV;
die "usage: $0 OUT.stl [RING_SEGMENTS [TUBE_SEGMENTS [binary|ascii]]]\n" unless defined $out;
$ring //= 48;
$tube //= 24;
$format //= 'binary';
die "segment counts must be at least 3\n" if $ring < 3 || $tube < 3;

my $pi = 4 * atan2(1, 1);
my ($big, $small) = (1.0, 0.38);
# Tilted so that the default view shows the hole.
my ($ct, $st) = (cos(-0.8), sin(-0.8));
sub point {
    my ($i, $j) = @_;
    my $u = 2 * $pi * $i / $ring;
    my $v = 2 * $pi * $j / $tube;
    my $r = $big + $small * cos($v);
    my ($x, $y, $z) = ($r * cos($u), $small * sin($v), $r * sin($u));
    return ($x, $y * $ct - $z * $st, $y * $st + $z * $ct);
}

open(my $fh, '>', $out) or die "cannot write $out: $!\n";
binmode $fh;
my $count = $ring * $tube * 2;
if ($format eq 'binary') {
    print $fh pack('a80', 'kalvix sample torus'), pack('V', $count);
} else {
    print $fh "solid torus\n";
}
for my $i (0 .. $ring - 1) {
    for my $j (0 .. $tube - 1) {
        my @a = point($i, $j);
        my @b = point($i + 1, $j);
        my @c = point($i + 1, $j + 1);
        my @d = point($i, $j + 1);
        for my $t ([@a, @b, @c], [@a, @c, @d]) {
            if ($format eq 'binary') {
                print $fh pack('f<12 v', 0, 0, 0, @$t, 0);
            } else {
                printf $fh "facet normal 0 0 0\n outer loop\n  vertex %.6f %.6f %.6f\n  vertex %.6f %.6f %.6f\n"
                    . "  vertex %.6f %.6f %.6f\n endloop\nendfacet\n", @$t;
            }
        }
    }
}
print $fh "endsolid torus\n" unless $format eq 'binary';
close($fh) or die "cannot write $out: $!\n";
