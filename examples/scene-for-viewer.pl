#!/usr/bin/perl
# scene-for-viewer.pl IN OUT: a copy of an exported scene for a viewer that runs no JavaScript.
#
# The wire prototypes (WireLine, AirLine, LiquidLine) hand their spine and scale to the tube's
# Extrusion through events and a JavaScript initialize(); a viewer without a script engine would
# draw every wire as an empty tube. In the copy each of these prototypes binds the Extrusion's
# spine and scale straight to the instance's fields (IS), and keeps its cross-section, crease
# angle, colour and children. Nothing else of the scene changes.
use strict;
use warnings;

die "usage: scene-for-viewer.pl IN OUT\n" unless @ARGV == 2;
my ($in, $out) = @ARGV;
open(my $fh, '<:raw', $in) or die "scene-for-viewer: cannot read $in: $!\n";
my $text = do { local $/; <$fh> };
close $fh;

# The end of the body that opens at $start (a '{'), strings and comments skipped; -1 if unclosed.
sub BodyEnd {
    my ($s, $start) = @_;
    my $depth = 0;
    for (my $i = $start; $i < length $s; ++$i) {
        my $c = substr($s, $i, 1);
        if ($c eq '"') {
            for (++$i; $i < length $s; ++$i) {
                my $d = substr($s, $i, 1);
                if ($d eq '\\') { ++$i; next; }
                last if $d eq '"';
            }
        } elsif ($c eq '#') {
            my $nl = index($s, "\n", $i);
            return -1 if $nl < 0;
            $i = $nl;
        } elsif ($c eq '{') {
            ++$depth;
        } elsif ($c eq '}') {
            return $i if --$depth == 0;
        }
    }
    return -1;
}

my $count = 0;
my $pos = 0;
while ($text =~ /^PROTO\s+(WireLine|AirLine|LiquidLine)\s*\[/mg) {
    my $open = index($text, '{', pos($text));
    last if $open < 0;
    my $close = BodyEnd($text, $open);
    die "scene-for-viewer: the body of PROTO $1 is not closed\n" if $close < 0;
    my $body = substr($text, $open, $close - $open + 1);
    my ($cross) = $body =~ /(crossSection\s*\[[^\]]*\])/;
    my ($crease) = $body =~ /(creaseAngle\s+[-+0-9.eE]+)/;
    die "scene-for-viewer: PROTO $1 has no cross-section\n" unless defined $cross;
    $crease //= 'creaseAngle 0.7';
    my $plain = <<"BODY";
{
  Group {
    children [
      Shape {
        geometry Extrusion {
          $cross
          $crease
          set_scale IS set_scale
          set_spine IS set_spine
          scale IS scale
          spine IS spine
        }
        appearance Appearance { material Material { diffuseColor IS col } }
      }
      Group { children IS childrenNode }
    ]
  }
}
BODY
    chomp $plain;
    substr($text, $open, $close - $open + 1) = $plain;
    pos($text) = $open + length $plain;
    ++$count;
}

open(my $oh, '>:raw', $out) or die "scene-for-viewer: cannot write $out: $!\n";
print $oh $text;
close $oh or die "scene-for-viewer: cannot write $out: $!\n";
print STDERR "scene-for-viewer: no wire prototype in $in\n" if $count == 0;
