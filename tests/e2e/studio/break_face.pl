#!/usr/bin/perl
# Writes a copy of a TrueType face with every glyph broken the same way, as a broken face installed
# by a user would be; each glyph is found through loca, no character map is read:
#   break_face.pl IN.ttf OUT.ttf inverted-box|contours-32767
# inverted-box swaps xMin and xMax in each glyph's header; contours-32767 makes each non-empty glyph
# claim 32767 contours.
use strict;
use warnings;

my ($in, $out, $how) = @ARGV;
my %changes = (
    'inverted-box' => sub {
        my ($f, $at) = @_;
        my ($x_min, $y_min, $x_max) = unpack('a2 a2 a2', substr($$f, $at + 2, 6));
        substr($$f, $at + 2, 6) = $x_max . $y_min . $x_min;
    },
    'contours-32767' => sub { my ($f, $at) = @_; substr($$f, $at, 2) = pack('n', 0x7FFF); },
);
die "usage: break_face.pl IN.ttf OUT.ttf inverted-box|contours-32767\n" unless defined $how && $changes{$how};
open(my $fh, '<:raw', $in) or die "$in: $!\n";
my $face = do { local $/; <$fh> };
close $fh;

my %table;
my $tables = unpack('n', substr($face, 4, 2));
for my $i (0 .. $tables - 1) {
    my ($tag, undef, $offset, $length) = unpack('a4 N N N', substr($face, 12 + 16 * $i, 16));
    $table{$tag} = $offset;
}
for my $tag (qw(head maxp loca glyf)) { die "$in: no $tag table\n" unless defined $table{$tag}; }
my $long = unpack('n', substr($face, $table{head} + 50, 2));
my $glyphs = unpack('n', substr($face, $table{maxp} + 4, 2));
my $loca = sub {
    my $i = shift;
    return $long ? unpack('N', substr($face, $table{loca} + 4 * $i, 4)) : 2 * unpack('n', substr($face, $table{loca} + 2 * $i, 2));
};
my $broken = 0;
for my $i (0 .. $glyphs - 1) {
    my ($start, $end) = ($loca->($i), $loca->($i + 1));
    next unless $end - $start >= 10;
    $changes{$how}->(\$face, $table{glyf} + $start);
    $broken++;
}
die "$in: no glyph to break\n" unless $broken;
open(my $oh, '>:raw', $out) or die "$out: $!\n";
print $oh $face;
close $oh;
