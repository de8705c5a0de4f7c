# Shared by the frame.pl scripts of the end-to-end tests.
use strict;
use warnings;

# Width, height and the RGB bytes of a screenshot.
sub read_shot {
    my ($shot) = @_;
    my ($w, $h) = split ' ', `identify -format '%w %h' '$shot'`;
    open(my $in, '-|', 'convert', $shot, '-depth', '8', 'rgb:-') or die "convert: $!";
    binmode $in;
    local $/;
    my $raw = <$in>;
    close $in;
    die "short read\n" unless length($raw) == $w * $h * 3;
    return ($w, $h, $raw);
}

# The strong colour a shaded pixel belongs to, if any.
sub colour_class {
    my ($r, $g, $b) = @_;
    return $r > 60 && $g > 60 && $b < 20 ? 'yellow'
        : $r > 60 && $g < 20 && $b < 20 ? 'red'
        : $g > 60 && $r < 20 && $b < 20 ? 'green'
        : $b > 60 && $r < 20 && $g < 20 ? 'blue' : undef;
}

# Counts one model pixel: its colour class into the sums of [count, x, y], its place into the
# box [x0, y0, x1, y1].
sub tally_model_pixel {
    my ($sum, $box, $pixel, $x, $y) = @_;
    my $class = colour_class(unpack('C3', $pixel));
    if ($class) {
        $sum->{$class}[0]++;
        $sum->{$class}[1] += $x;
        $sum->{$class}[2] += $y;
    }
    $box->[0] = $x if $x < $box->[0];
    $box->[1] = $y if $y < $box->[1];
    $box->[2] = $x if $x > $box->[2];
    $box->[3] = $y if $y > $box->[3];
}

# "colour COUNT X Y" for each class, from sums of [count, x, y].
sub print_classes {
    my ($sum) = @_;
    for my $c (qw(red green blue yellow)) {
        my ($n, $sx, $sy) = @{ $sum->{$c} // [0, 0, 0] };
        printf "%s %d %d %d\n", $c, $n, $n ? $sx / $n : -1, $n ? $sy / $n : -1;
    }
}

1;
