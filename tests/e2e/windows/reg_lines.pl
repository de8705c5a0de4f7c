#!/usr/bin/perl
# Turns a registry export (UTF-8, LF) into one sorted line per key ("K:<key>") and per value
# ("V:<key>|<name>=<data>"), strings unescaped, a line feed in data shown as <LF>, a carriage
# return as <CR>, so that two exports can be compared line by line.
use strict;
use warnings;
binmode STDIN, ':raw';
binmode STDOUT, ':raw';
my ($key, $pending, @out) = ('', '');
sub unquote {
    my ($text) = @_;
    $text =~ s/\\(.)/$1 eq 'n' ? '<LF>' : $1 eq 'r' ? '<CR>' : $1 eq '0' ? '<NUL>' : $1/ge;
    return $text;
}
while (my $line = <STDIN>) {
    $line =~ s/[\r\n]+$//;
    if ($pending ne '') { $line =~ s/^\s+//; $line = $pending . $line; $pending = ''; }
    if ($line =~ /,\\$/) { $pending = substr($line, 0, -1); next; }   # hex data continues
    if ($line =~ /^\[(.*)\]$/) { $key = $1; push @out, "K:$key"; next; }
    next if $line eq '' || $key eq '';
    my ($name, $rest);
    if ($line =~ /^@=(.*)$/) { ($name, $rest) = ('@', $1); }
    elsif ($line =~ /^"((?:[^"\\]|\\.)*)"=(.*)$/) { ($name, $rest) = (unquote($1), $2); }
    else { next; }
    $rest = unquote($1) if $rest =~ /^"((?:[^"\\]|\\.)*)"$/;
    push @out, "V:$key|$name=$rest";
}
print "$_\n" for sort @out;
