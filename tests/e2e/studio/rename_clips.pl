#!/usr/bin/perl
# Writes a copy of a GLB whose animations carry the given names, in order (UTF-8 arguments):
#   rename_clips.pl IN.glb OUT.glb NAME...
use strict;
use warnings;
use JSON::PP;

my ($in, $out, @names) = @ARGV;
die "usage: rename_clips.pl IN.glb OUT.glb NAME...\n" unless defined $out && @names;
open(my $fh, '<:raw', $in) or die "$in: $!\n";
my $glb = do { local $/; <$fh> };
close $fh;
my ($magic, $version, $total, $json_length, $json_type) = unpack('a4 V V V V', $glb);
die "$in: not a GLB\n" unless $magic eq 'glTF' && $json_type == 0x4E4F534A;
my $doc = JSON::PP->new->utf8->decode(substr($glb, 20, $json_length));
my $rest = substr($glb, 20 + $json_length);
my $i = 0;
for my $animation (@{$doc->{animations}}) {
    last if $i >= @names;
    my $name = $names[$i++];
    utf8::decode($name);
    $animation->{name} = $name;
}
my $text = JSON::PP->new->utf8->canonical->encode($doc);
$text .= ' ' x (-length($text) % 4);
open(my $oh, '>:raw', $out) or die "$out: $!\n";
print $oh pack('a4 V V V V', 'glTF', 2, 20 + length($text) + length($rest), length($text), 0x4E4F534A), $text, $rest;
close $oh;
