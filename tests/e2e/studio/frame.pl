#!/usr/bin/perl
# Reads a screenshot of the studio's window and prints facts about its viewport, one "name value"
# a line:
#   perl frame.pl SHOT.png [--viewport]
# viewport X0 Y0 X1 Y1, found as the run of background band colours down the left edge and along
# the top band (so the model must not touch the viewport's top-left corner); model N, the pixels that are not the renderer's background band of their row (the bands follow
# the rectangle's height); box X0 Y0 X1 Y1 of those pixels; holes N, background pixels inside that
# box shrunk by 3 pixels; for each strongly red, green, blue or yellow class "colour COUNT X Y" with
# the class's centre; error_text N, pixels of the error line's red in the top 40 rows; and
# pixel_at_side R G B, the colour at (1000, 400), inside the side panel when there is one.
use strict;
use warnings;
use FindBin;
require "$FindBin::Bin/../frame_common.pl";

my ($shot, $only_viewport) = @ARGV;
my ($w, $h, $raw) = read_shot($shot);

my $px = sub { my ($x, $y) = @_; return substr($raw, ($y * $w + $x) * 3, 3); };
my $is_band = sub {
    my ($r, $g, $b) = unpack('C3', $_[0]);
    return $r >= 27 && $r <= 36 && $g == $r + 3 && $b == $r + 7;
};
my ($rx0, $ry0, $rx1, $ry1) = (0, 0, 0, 0);
$ry0++ while $ry0 < $h && $px->(5, $ry0) ne pack('C3', 27, 30, 34);
$ry1 = $ry0;
$ry1++ while $ry1 < $h && $is_band->($px->(5, $ry1));
$rx1++ while $rx1 < $w && $ry0 < $h && $is_band->($px->($rx1, $ry0));
if ($only_viewport) {
    print "viewport $rx0 $ry0 $rx1 $ry1\n";
    exit 0;
}
my $rh = $ry1 - $ry0;
my $model = 0;
my @box = ($w, $h, -1, -1);
my %sum;
my @background;
for my $y ($ry0 .. $ry1 - 1) {
    my $band = int(($y - $ry0) * 10 / $rh);
    my $bg = pack('C3', 27 + $band, 30 + $band, 34 + $band);
    for my $x ($rx0 .. $rx1 - 1) {
        my $p = substr($raw, ($y * $w + $x) * 3, 3);
        if ($p eq $bg) {
            push @background, [$x, $y];
            next;
        }
        $model++;
        tally_model_pixel(\%sum, \@box, $p, $x, $y);
    }
}
my $holes = 0;
for my $p (@background) {
    $holes++ if $p->[0] > $box[0] + 3 && $p->[0] < $box[2] - 3 && $p->[1] > $box[1] + 3 && $p->[1] < $box[3] - 3;
}
my $error_text = 0;
for my $i (0 .. $w * 40 - 1) {
    my ($r, $g, $b) = unpack('C3', substr($raw, $i * 3, 3));
    $error_text++ if $r > 200 && $g >= 100 && $g <= 160 && $b >= 100 && $b <= 160;
}
print "size $w $h\n";
print "viewport $rx0 $ry0 $rx1 $ry1\n";
print "model $model\n";
print "box @box\n";
print "holes $holes\n";
print_classes(\%sum);
print "error_text $error_text\n";
print "pixel_at_side ", join(' ', unpack('C3', substr($raw, (400 * $w + 1000) * 3, 3))), "\n";
