#!/usr/bin/perl
# Reads a screenshot of the viewer's window and prints facts about it, one "name value" a line:
#   perl frame.pl SHOT.png [MENU_X MENU_Y]
# the colours of three corner-side pixels; size W H; bands_ok 1 when every non-model pixel is the background band of its row; model N
# (pixels that are not background); box X0 Y0 X1 Y1 of the model pixels; menu_colours, pixels
# outside the given menu in its border or fill colour; with a menu position
# also menu_border, menu_fill and menu_label counts for the 360 x 40 box there; and for each
# strongly red, green, blue or yellow class of pixels "colour COUNT X Y" with the class's centre.
use strict;
use warnings;
use FindBin;
require "$FindBin::Bin/../frame_common.pl";

my ($shot, $mx, $my) = @ARGV;
my ($w, $h, $raw) = read_shot($shot);

my ($bands_ok, $model) = (1, 0);
my @box = ($w, $h, -1, -1);
my ($border, $fill, $label, $menu_colours) = (0, 0, 0, 0);
my %sum;
my $in_menu = sub {
    my ($x, $y) = @_;
    return defined $mx && $x >= $mx && $x < $mx + 360 && $y >= $my && $y < $my + 40;
};
for my $y (0 .. $h - 1) {
    my $band = int($y * 10 / $h);
    my $bg = pack('C3', 27 + $band, 30 + $band, 34 + $band);
    for my $x (0 .. $w - 1) {
        my $p = substr($raw, ($y * $w + $x) * 3, 3);
        if ($in_menu->($x, $y)) {
            my $edge = $x == $mx || $x == $mx + 359 || $y == $my || $y == $my + 39;
            if ($edge) { $border++ if $p eq pack('C3', 0x89, 0x95, 0xA6); }
            elsif ($p eq pack('C3', 0x24, 0x2D, 0x3A)) { $fill++; }
            elsif ($p eq pack('C3', 255, 255, 255)) { $label++; }
            next;
        }
        next if $p eq $bg;
        $menu_colours++ if $p eq pack('C3', 0x89, 0x95, 0xA6) || $p eq pack('C3', 0x24, 0x2D, 0x3A);
        $model++;
        tally_model_pixel(\%sum, \@box, $p, $x, $y);
        # A pixel that is neither background nor shaded blue-grey model colour breaks the bands.
        my ($r, $g, $b) = unpack('C3', $p);
        $bands_ok = 0 unless $b >= $r && $b >= $g;
    }
}
my $at = sub { my ($x, $y) = @_; join(' ', unpack('C3', substr($raw, ($y * $w + $x) * 3, 3))) };
print "top_left ", $at->(0, 0), "\nleft_middle ", $at->(0, int($h / 2)), "\nbottom_right ", $at->($w - 1, $h - 1), "\n";
print "size $w $h\nbands_ok $bands_ok\nmodel $model\nbox @box\nmenu_colours $menu_colours\n";
print "menu_border $border\nmenu_fill $fill\nmenu_label $label\n" if defined $mx;
print_classes(\%sum);
