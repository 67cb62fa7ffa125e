#!/usr/bin/env perl
# What a process receives, and the message slots it posts, go by name:
# - the signal number a process received (sigNumber(...), a name assigned from it, and the uint32_t
#   parameters of the file's functions that are handed either) is never compared with a number
#   (but 0, no signal) nor switched on with a numeric case;
# - a MsgPost names its slot from runtime/msg_slots.h: the slot argument of a poster (any function
#   with slot, kind and action parameters, and the helpers that pass their own parameter on as the
#   slot) is neither a number nor a constant declared anywhere else; and where a file includes
#   the table, no slot is switched on or compared (== or !=) as a number.
#   received_ids_check.pl SOURCE_ROOT     prints FILE:LINE: what is wrong; exits 1 if it finds any
use strict;
use warnings;

my $root = shift @ARGV or die "usage: received_ids_check.pl SOURCE_ROOT\n";
chdir $root or die "cannot enter $root\n";

sub slurp {
  my ($f) = @_;
  open(my $h, '<', $f) or die "cannot read $f\n";
  local $/;
  my $t = <$h>;
  close $h;
  return $t;
}

# Comments and string and character literals blanked, line breaks kept.
sub code_of {
  my ($t) = @_;
  $t =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'}{
    my $m = $&; $m =~ s/[^\n]/ /g; $m }gse;
  return $t;
}

my @files = split /\n/, `find src bench -name '*.cpp' -o -name '*.h' | sort`;
die "no sources under $root\n" unless @files;
my %code = map { $_ => code_of(slurp($_)) } @files;

my $found = 0;
sub report {
  my ($file, $pos, $text) = @_;
  my $line = 1 + (substr($code{$file}, 0, $pos) =~ tr/\n//);
  print "$file:$line: $text\n";
  $found = 1;
}

# The position just after the bracket that closes the one at $open.
sub close_of {
  my ($c, $open) = @_;
  my $depth = 0;
  for (my $i = $open; $i < length $c; ++$i) {
    my $ch = substr($c, $i, 1);
    if ($ch =~ /[\(\[\{]/) { ++$depth }
    elsif ($ch =~ /[\)\]\}]/) { return $i + 1 if --$depth == 0 }
  }
  return length $c;
}

# The arguments of the call whose '(' is at $open.
sub args_at {
  my ($c, $open) = @_;
  my $inner = substr($c, $open + 1, close_of($c, $open) - $open - 2);
  my ($depth, $cur, @args) = (0, '');
  for my $ch (split //, $inner) {
    if ($ch =~ /[\(\[\{<]/) { ++$depth }
    elsif ($ch =~ /[\)\]\}>]/) { --$depth }
    elsif ($ch eq ',' && $depth == 0) { push @args, $cur; $cur = ''; next }
    $cur .= $ch;
  }
  push @args, $cur;
  s/^\s+|\s+$//g for @args;
  return @args;
}

# Function bodies: [name, parameter text, body start, body end] for every definition.
sub functions {
  my ($c) = @_;
  my @f;
  while ($c =~ /(?:^|\n)[ \t]*(?:[\w:<>&*,]+[ \t]+)+[*&]?(\w+)\(([^()]*)\)[ \t]*(?:const[ \t]*)?(?:override[ \t]*)?\{/g) {
    my ($name, $params, $open) = ($1, $2, pos($c) - 1);
    next if $name =~ /^(?:if|for|while|switch|catch)$/;
    push @f, [$name, $params, $open, close_of($c, $open)];
  }
  return @f;
}

# ---------------------------------------------------------------- received signals
my $num = qr/(?:0x[0-9A-Fa-f]+|\d+)u?\b/;
for my $file (@files) {
  next if $file =~ m{^src/runtime/sdl\.(h|cpp)$};
  my $c = $code{$file};
  next unless $c =~ /\bsigNumber\s*\(/;
  # The number straight from the signal.
  while ($c =~ /\bsigNumber\s*\(/g) {
    my $open = pos($c) - 1;
    my $end = close_of($c, $open);
    if (substr($c, $end) =~ /^\s*(==|!=|<=|>=|<|>)\s*($num)/) {
      report($file, $open, "received signal compared with the number $2 (name it as its receiver declares it)");
    }
  }
  while ($c =~ /\bswitch\s*\(\s*(?:rt::)?sigNumber\s*\(/g) {
    my $at = $-[0];
    my $open = index($c, '{', close_of($c, index($c, '(', $at)));
    check_switch($file, $c, $open);
  }
  # The parameters that get the number: a uint32_t parameter that a call in the file passes
  # sigNumber(...) or a name that holds the number (in the caller) to.
  my @fns = functions($c);
  my %seen;
  my $fnNames = join '|', map { quotemeta } grep { !$seen{$_}++ } map { $_->[0] } @fns;
  $fnNames = '(?!)' if $fnNames eq '';
  my %sigParam;  # function name -> { index -> 1 }
  my %holds;     # function position -> { name -> 1 }
  for (my $more = 1; $more;) {
    $more = 0;
    for my $fn (@fns) {
      my ($name, $params, $from, $to) = @$fn;
      my $body = substr($c, $from, $to - $from);
      my %vars;
      $vars{$1} = 1 while $body =~ /\b(\w+)\s*=\s*(?:rt::)?sigNumber\s*\(/g;
      my @p = split /,/, $params;
      for my $i (keys %{ $sigParam{$name} // {} }) { $vars{$1} = 1 if defined $p[$i] && $p[$i] =~ /(\w+)\s*$/ }
      $holds{$from} = \%vars;
      while ($body =~ /(?<![\w.>:])($fnNames)\s*\(/g) {
        my $cname = $1;
        my @a = args_at($body, pos($body) - 1);
        for my $callee (grep { $_->[0] eq $cname } @fns) {
          my @cp = split /,/, $callee->[1];
          for my $i (0 .. $#a) {
            next unless defined $cp[$i] && $cp[$i] =~ /\buint32_t\s+\w+\s*$/;
            next if $sigParam{$cname}{$i};
            if ($a[$i] =~ /^(?:rt::)?sigNumber\s*\(/ || ($a[$i] =~ /^\w+$/ && $vars{ $a[$i] })) {
              $sigParam{$cname}{$i} = 1;
              $more = 1;
            }
          }
        }
      }
    }
  }
  for my $fn (@fns) {
    my ($name, $params, $from, $to) = @$fn;
    my $body = substr($c, $from, $to - $from);
    for my $v (keys %{ $holds{$from} }) {
      while ($body =~ /(?<![\w.>])$v\s*(==|!=|<=|>=|<|>)\s*($num)|(?<![\w.>])($num)\s*(==|!=)\s*$v\b/g) {
        next if ($2 // $3) =~ /^0+u?$/;  # no signal: "none" or "all"
        report($file, $from + $-[0], "received signal compared with the number " . ($2 // $3) .
                                     " (name it as its receiver declares it)");
      }
      while ($body =~ /\bswitch\s*\(\s*$v\s*\)\s*\{/g) {
        check_switch($file, $c, $from + pos($body) - 1);
      }
    }
  }
}

# The cases of the switch whose body opens at $open, nested switches left out.
sub check_switch {
  my ($file, $c, $open) = @_;
  my $end = close_of($c, $open);
  my $i = $open + 1;
  my $body = substr($c, $i, $end - $i);
  while ($body =~ /\bswitch\s*\([^{]*\{|\bcase\s+($num)\s*:/g) {
    if (!defined $1) {  # skip the nested switch
      my $nested = $i + pos($body) - 1;
      pos($body) = close_of($c, $nested) - $i;
      next;
    }
    report($file, $i + $-[0], "received signal $1 as a case of a switch on the signal (name it as its receiver declares it)");
  }
}

# ---------------------------------------------------------------- message slots
my %slotName;
{
  my $t = $code{'src/runtime/msg_slots.h'} // die "no src/runtime/msg_slots.h\n";
  $slotName{$1} = 1 while $t =~ /^\s*([A-Z]\w*)\s*=\s*\d+/mg;
  die "no slot read from src/runtime/msg_slots.h\n" unless %slotName;
}

# Posters: name -> index of the slot argument. Functions with slot, kind and action parameters...
my %poster;
for my $file (@files) {
  while ($code{$file} =~ /\b(\w+)\s*\(([^()]*\bslot\b[^()]*\bkind\b[^()]*\baction\b[^()]*)\)/g) {
    my ($name, $params) = ($1, $2);
    my @p = split /,/, $params;
    for my $i (0 .. $#p) { $poster{$name} = $i if $p[$i] =~ /\bslot\s*(?:=.*)?$/ }
  }
}
die "no message poster found\n" unless %poster;
# ...and the helpers that hand one of their own parameters on as the slot.
my %fns = map { $_ => [functions($code{$_})] } @files;
my %posterIn;  # file -> { name -> 1 }: the file's own definitions that post
for my $file (@files) {
  for my $fn (@{ $fns{$file} }) { $posterIn{$file}{ $fn->[0] } = 1 if exists $poster{ $fn->[0] } && $fn->[1] =~ /\bslot\b/ }
}
for (my $more = 1; $more;) {
  $more = 0;
  for my $file (@files) {
    for my $fn (@{ $fns{$file} }) {
      my ($name, $params, $from, $to) = @$fn;
      next if $posterIn{$file}{$name};
      my @p = map { /(\w+)\s*(?:=.*)?$/ ? $1 : '' } split /,/, $params;
      my $body = substr($code{$file}, $from, $to - $from);
      my $calls = join '|', map { quotemeta } keys %poster;
      while ($body =~ /(?<!\w)($calls)\s*\(/g) {
        my $call = $1;
        my @a = args_at($body, pos($body) - 1);
        my $s = $a[$poster{$call}] // next;
        for my $i (0 .. $#p) {
          if ($p[$i] ne '' && $s eq $p[$i]) { $poster{$name} = $i; $posterIn{$file}{$name} = 1; $more = 1 }
        }
      }
    }
  }
}

for my $file (@files) {
  next if $file eq 'src/runtime/msg_slots.h';
  my $c = $code{$file};
  my $calls = join '|', map { quotemeta } keys %poster;
  while ($c =~ /(?<![\w:])(?:\w+::)*($calls)\s*\(/g) {
    my ($fn, $at, $open) = ($1, $-[0], pos($c) - 1);
    # A function of the file's own by the same name that posts nothing is what a plain call calls.
    next if !$posterIn{$file}{$fn} && substr($c, $at, pos($c) - $at) !~ /::/ &&
            substr($c, 0, $at) !~ /(?:\.|->)\s*$/ && grep { $_->[0] eq $fn } @{ $fns{$file} };
    # A declaration or definition names its parameters: skip the heads.
    next if substr($c, $open) =~ /^\([^()]*\b(?:u?int\d*_t|int|char|bool)\s+\w+/;
    my @a = args_at($c, $open);
    my $s = $a[$poster{$fn}] // next;
    my @branches = $s =~ /\?/ ? do { my $x = $s =~ s/::/\x01/gr; my @b = split /[?:]/, $x; shift @b; s/\x01/::/g for @b; @b } : ($s);
    for my $b (@branches) {
      $b =~ s/^\s+|\s+$//g;
      if ($b =~ /^(?:static_cast<\w+>\s*\()?\s*($num)\s*\)?$/) {
        report($file, $at, "message slot $1 posted as a number (name it from src/runtime/msg_slots.h)");
        next;
      }
      while ($b =~ /(?<![\w.>])(?:(\w+)::)*(k[A-Z]\w*|[A-Z][A-Z0-9]*_[A-Z0-9_]+)\b(?!\s*\()/g) {
        my $n = $2;
        report($file, $at, "message slot $n is not a name of src/runtime/msg_slots.h") unless $slotName{$n};
      }
    }
  }
}

# Where a file works with the slots (it includes the table), a slot is not switched on or compared
# as a number.
for my $file (@files) {
  next if $file eq 'src/runtime/msg_slots.h' || slurp($file) !~ m{#include "runtime/msg_slots.h"};
  my $c = $code{$file};
  while ($c =~ /\b(\w*[sS]lot)\s*(==|!=)\s*($num)/g) {
    report($file, $-[0], "message slot $1 compared with the number $3 (name it from src/runtime/msg_slots.h)");
  }
  while ($c =~ /\bswitch\s*\(\s*(?:[\w.>-]*[.>])?\w*[sS]lot\s*\)\s*\{/g) {
    my $open = pos($c) - 1;
    my $body = substr($c, $open, close_of($c, $open) - $open);
    while ($body =~ /\bcase\s+($num)\s*:/g) {
      report($file, $open + $-[0], "message slot $1 as a case of a switch on a slot (name it from src/runtime/msg_slots.h)");
    }
  }
}

exit $found;
