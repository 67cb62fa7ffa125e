#!/usr/bin/env perl
# Every signal is sent under its receiver's name: the name a send gives its signal is declared by
# the header of the process it goes to (an entry of its signal list, or a name it takes with
# `using rt::NAME;`), or by runtime/signal_ids.h in that process's list; a signal sent to the
# sender itself is named by the sender's file or header. A signal written as a number fails too.
# Sends read: the OS calls (g2s_output, g2s_create_output, g2s_send_u32, g2s_send_u8) and an alert
# sink's signal(), any call whose first two arguments are a signal and a process of the table, and
# the calls of a file's own helpers that pass a signal or a process on to one of those.
#   signal_names_check.pl SOURCE_ROOT     prints FILE:LINE: what is wrong; exits 1 if it finds any
use strict;
use warnings;

my $root = shift @ARGV or die "usage: signal_names_check.pl SOURCE_ROOT\n";
chdir $root or die "cannot enter $root\n";

sub slurp {
  my ($f) = @_;
  open(my $h, '<', $f) or die "cannot read $f\n";
  local $/;
  my $t = <$h>;
  close $h;
  return $t;
}

# Comments and string literals blanked, line breaks kept, so positions still give line numbers.
sub code_of {
  my ($t) = @_;
  $t =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'}{
    my $m = $&; $m =~ s/[^\n]/ /g; $m }gse;
  return $t;
}

my @files = split /\n/, `find src bench -name '*.cpp' -o -name '*.h' | sort`;
my %code = map { $_ => code_of(slurp($_)) } @files;

# ---------------------------------------------------------------- receivers and their names
# The process table names each process's main routine; the header declaring it is the process's.
my %headerOf;  # kXProcess -> header
{
  my $table = $code{'src/app/process_table.cpp'} // die "no src/app/process_table.cpp\n";
  while ($table =~ /\{\s*rt::(k\w+Process)\s*,\s*[^,]*,\s*\d+\s*,\s*[\w:]+\s*,\s*(?:\w+::)*(\w+)\s*\}/g) {
    my ($pid, $main) = ($1, $2);
    for my $h (grep { /\.h$/ } @files) {
      if ($code{$h} =~ /\bvoid\s+$main\s*\(\s*\)\s*;/) { $headerOf{$pid} = $h; last }
    }
  }
  die "no process read from src/app/process_table.cpp\n" unless %headerOf;
}

# Names a header declares: entries of enums and constants with a number, and names it takes in.
sub declared_names {
  my ($c) = @_;
  my %n;
  while ($c =~ /\benum\b[^{;]*\{([^}]*)\}/g) {
    my $body = $1;
    $n{$1} = 1 while $body =~ /\b([A-Za-z_]\w*)\s*(?==|,|$)/g;
  }
  $n{$1} = 1 while $c =~ /\bconstexpr\s+[\w:]+\s+(\w+)\s*=/g;
  $n{$1} = 1 while $c =~ /\busing\s+rt::(\w+)\s*;/g;
  return \%n;
}

my %namesOf;  # kXProcess -> { NAME => 1 }
$namesOf{$_} = declared_names($code{$headerOf{$_}}) for keys %headerOf;

# runtime/signal_ids.h: each list follows a comment naming its receiver's header or process.
{
  my $f = 'src/runtime/signal_ids.h';
  my @lines = split /\n/, slurp($f);
  my %pidOfHeader = map { $headerOf{$_} => $_ } keys %headerOf;
  my $pid;
  for my $l (@lines) {
    if ($l =~ m{^//.*\((?:([\w/]+\.h)|rt::(k\w+Process))\)}) {
      $pid = defined $1 ? $pidOfHeader{"src/$1"} : $2;
      die "$f: no process for the list under: $l\n" unless defined $pid;
      next;
    }
    if ($l =~ /^\s*enum\b/) { next }
    if ($l =~ /^\s*\};/) { $pid = undef; next }
    if (defined $pid && $l =~ /^\s*([A-Z]\w*)\s*=/) { $namesOf{$pid}{$1} = 1 }
  }
}

# ---------------------------------------------------------------- sends
my $found = 0;
sub report {
  my ($file, $pos, $text) = @_;
  my $line = 1 + (substr($code{$file}, 0, $pos) =~ tr/\n//);
  print "$file:$line: $text\n";
  $found = 1;
}

# The arguments of the call whose '(' is at $open: (list of argument texts, position after ')').
sub args_at {
  my ($c, $open) = @_;
  my ($depth, $cur, @args) = (0, '');
  for (my $i = $open + 1; $i < length $c; ++$i) {
    my $ch = substr($c, $i, 1);
    if ($ch =~ /[\(\[\{]/) { ++$depth }
    elsif ($ch =~ /[\)\]\}]/) {
      if ($depth == 0) { push @args, $cur; s/^\s+|\s+$//g for @args; return (\@args, $i + 1) }
      --$depth;
    } elsif ($ch eq ',' && $depth == 0) { push @args, $cur; $cur = ''; next }
    $cur .= $ch;
  }
  return ([], length $c);
}

sub pid_of { my ($a) = @_; return $a =~ /^(?:rt::)?(k\w+Process)$/ ? $1 : undef }

# The names a signal argument sends: one name, or both names of a choice.
sub signal_names {
  my ($a) = @_;
  $a =~ s/\b(?:static_cast<\w+>|uint32_t|uint8_t)\s*\(\s*([^()]*?)\s*\)/$1/g;
  my @parts = $a =~ /\?/ ? (split /[?:](?!:)/, ($a =~ s/::/\x01/gr)) : ($a);
  if ($a =~ /\?/) { shift @parts; s/\x01/::/g for @parts }
  my @names;
  for my $p (@parts) {
    $p =~ s/^\s+|\s+$//g;
    if ($p =~ /^\d+u?$|^0x[0-9A-Fa-f]+u?$/) { push @names, ['number', $p] }
    elsif ($p =~ /^(?:\w+::)*([A-Za-z_]\w*)$/) { push @names, ['name', $1] }
  }
  return @names;
}

# The file's own process header: the header of the same name.
sub own_names {
  my ($file) = @_;
  my %n = %{ declared_names($code{$file}) };
  (my $h = $file) =~ s/\.cpp$/.h/;
  if ($h ne $file && exists $code{$h}) { %n = (%n, %{ declared_names($code{$h}) }) }
  return \%n;
}

sub check {  # FILE, POSITION, SIGNAL ARGUMENT, DESTINATION (kXProcess, 'self' or undef)
  my ($file, $pos, $sig, $dest) = @_;
  for my $s (signal_names($sig)) {
    my ($kind, $v) = @$s;
    if ($kind eq 'number') { report($file, $pos, "signal $v sent as a number"); next }
    next unless defined $dest;
    if ($dest eq 'self') {
      report($file, $pos, "signal $v sent to its own process but not declared by $file or its header")
        unless own_names($file)->{$v};
    } elsif (!exists $headerOf{$dest}) {
      report($file, $pos, "signal $v sent to $dest, which is not in the process table")
        unless $namesOf{$dest}{$v};
    } elsif (!$namesOf{$dest}{$v}) {
      report($file, $pos, "signal $v sent to $dest but not declared by $headerOf{$dest} or its list in src/runtime/signal_ids.h");
    }
  }
}

# The enclosing function of a position: name and parameter names, if its head is found.
sub enclosing {
  my ($c, $pos) = @_;
  my $before = substr($c, 0, $pos);
  my ($name, $params);
  while ($before =~ /(?:^|\n)[ \t]*(?:[\w:<>&*]+[ \t]+)+(\w+)\(([^()]*)\)[ \t]*(?:const[ \t]*)?(?:override[ \t]*)?\{/g) {
    ($name, $params) = ($1, $2);
  }
  return unless defined $name;
  my @p = map { /(\w+)\s*$/ ? $1 : '' } split /,/, $params;
  return ($name, \@p);
}

for my $file (@files) {
  next if $file =~ m{^src/runtime/sdl\.(h|cpp)$};
  my $c = $code{$file};
  my (%sigWrapper, %destWrapper);  # helper name -> [signal index, destination index or fixed]
  while ($c =~ /\bg2s_(?:output|create_output|send_u32|send_u8)\s*(?=\()|(?:\.|->)signal\s*(?=\()/g) {
    my $at = $-[0];
    my $os = substr($c, $at, 3) eq 'g2s';
    my ($args) = args_at($c, pos($c));
    next if @$args < ($os ? 3 : 2);
    my ($sig, $sender, $to) = $os ? @$args[0 .. 2] : ($args->[0], '', $args->[1]);
    my $dest = pid_of($to);
    $dest = 'self' if !defined $dest && $to =~ /\.self$/ && $to eq $sender;
    my ($fn, $params) = enclosing($c, $at);
    my %idx;
    if ($params) { for my $i (0 .. $#$params) { $idx{ $params->[$i] } = $i } }
    if (defined $fn && exists $idx{$sig}) {  # a helper passing a signal on
      $sigWrapper{$fn} = [$idx{$sig}, exists $idx{$to} ? $idx{$to} : $dest];
      next;
    }
    if (defined $fn && exists $idx{$to} && !defined $dest && $sig !~ /^(?!k[A-Z])[a-z]\w*$/) {  # a helper sending one signal
      $destWrapper{$fn} = [$sig, $idx{$to}];
    }
    check($file, $at, $sig, $dest);
  }
  # Calls of the file's helpers.
  for my $fn (keys %sigWrapper, keys %destWrapper) {
    while ($c =~ /(?<![\w.>:])$fn\s*(?=\()/g) {
      my $at = $-[0];
      my ($args) = args_at($c, pos($c));
      next if !@$args || $args->[0] =~ /^(?:uint32_t|uint8_t|rt::ProcessId)\b/;  # its own head
      if (my $w = $sigWrapper{$fn}) {
        my ($si, $di) = @$w;
        next if $si > $#$args;
        my $dest = defined $di && $di =~ /^\d+$/ ? (defined $args->[$di] ? pid_of($args->[$di]) : undef) : $di;
        check($file, $at, $args->[$si], $dest);
      } else {
        my ($sig, $di) = @{ $destWrapper{$fn} };
        next if $di > $#$args;
        check($file, $at, $sig, pid_of($args->[$di]));
      }
    }
  }
  # Any other call naming a signal and a process first.
  while ($c =~ /(?<![\w:.>])(\w+)\s*\(\s*((?:\w+::)*[A-Za-z_]\w*|\d+)\s*,\s*(rt::k\w+Process)\b/g) {
    my ($fn, $sig, $to, $at) = ($1, $2, $3, $-[0]);
    next if $fn =~ /^g2s_/ || $sigWrapper{$fn} || $destWrapper{$fn};
    next unless $sig =~ /^(?:\w+::)*(?:[A-Z][A-Z0-9]*_[A-Z0-9_]+|k\w*Signal\w*|k[A-Z]\w*)$/ || $sig =~ /^\d+$/;
    next if $sig =~ /Process$/;
    check($file, $at, $sig, pid_of($to));
  }
}

exit $found;
