# The install helper. Started detached as the program quits, it waits until
# the program has exited, puts the staged copy in its place with two renames,
# keeps the old copy, optionally starts the new program and watches that it
# really starts, and puts the old one back when it does not. It reports only
# through lines appended to the log; the program reads them at its next start.
#
# Parameters: pid staged target keep relaunch background marker log, then the
# arguments for the started program. background has no counterpart here (a
# started window comes forward as the desktop decides) and is not used.
set -u

# Every tool by absolute path (a builtin otherwise), and the two waits in
# steps of 0.2 s: about two minutes for the program to exit, about one for
# the new program to remove the marker as it starts.
DATE=/bin/date
DIRNAME=/usr/bin/dirname
BASENAME=/usr/bin/basename
SLEEP=/bin/sleep
RM=/bin/rm
CP=/bin/cp
MV=/bin/mv
MKDIR=/bin/mkdir
SETSID=/usr/bin/setsid
READLINK=/bin/readlink
EXIT_WAITS=600
START_WAITS=300

pid=$1 staged=$2 target=$3 keep=$4 relaunch=$5 marker=$7 log=$8
shift 8
# An empty path would turn a removal into one of the folder above.
for path in "$staged" "$target" "$keep" "$log"; do
    [ -n "$path" ] || exit 1
done
# The shell exports the folder it runs in; the started program gets only what
# the program passed.
unset PWD

say() {
    printf '%s %s\n' "$("$DATE" -u +%Y-%m-%dT%H:%M:%SZ)" "$1" >>"$log"
}

# Starts whatever program is at target, in a session of its own, with nothing
# of this script's descriptors; fails when it cannot be started.
start() {
    [ -f "$target/bin/sonark" ] && [ -x "$target/bin/sonark" ] &&
        "$SETSID" -f "$target/bin/sonark" "$@" </dev/null >/dev/null 2>&1
}

# True when a process runs the program at target. Compares each process's
# executable with the program's path, so no character of the path can match
# another program.
running() {
    want=$("$READLINK" -f -- "$target/bin/sonark") || return 1
    for exe in /proc/[0-9]*/exe; do
        [ "$("$READLINK" -- "$exe" 2>/dev/null)" = "$want" ] && return 0
    done
    return 1
}

dir=$("$DIRNAME" -- "$target")
name=$("$BASENAME" -- "$target")
new="$dir/.$name.new-$$"
old="$dir/.$name.old-$$"

count=0
while kill -0 "$pid" 2>/dev/null; do
    count=$((count + 1))
    if [ "$count" -gt "$EXIT_WAITS" ]; then
        say "install fail=stillRunning"
        exit 1
    fi
    "$SLEEP" 0.2
done

reason=
"$RM" -rf -- "$new" "$old"
if ! "$CP" -a -- "$staged" "$new"; then
    reason=copy
elif ! "$MV" -T -- "$target" "$old"; then
    reason=moveOld
elif ! "$MV" -T -- "$new" "$target"; then
    "$MV" -T -- "$old" "$target" || say "install fail=putBack"
    reason=moveNew
fi
"$RM" -rf -- "$new"

if [ -n "$reason" ]; then
    say "install fail=$reason"
    if [ "$relaunch" = 1 ]; then
        start "$@"
    fi
    exit 1
fi

say "install result=ok"
kept=no
"$MKDIR" -p -- "$keep"
"$RM" -rf -- "$keep/$name"
if "$MV" -T -- "$old" "$keep/$name"; then
    kept=yes
else
    say "install kept=no"
fi
"$RM" -rf -- "$staged"

if [ "$relaunch" != 1 ]; then
    exit 0
fi

start "$@" || say "relaunch open=fail"

count=0
while [ -e "$marker" ] && [ "$count" -lt "$START_WAITS" ]; do
    count=$((count + 1))
    "$SLEEP" 0.2
done
if [ ! -e "$marker" ]; then
    say "relaunch result=ok"
    exit 0
fi
if running; then
    say "relaunch result=slow"
    exit 0
fi

say "relaunch fail=noLaunch"
# Only a copy that was kept whole is put back; when bringing it in fails, the
# new program goes back to its place rather than leave none.
if [ "$kept" = yes ] && [ -d "$keep/$name" ] && "$RM" -rf -- "$new" && "$MV" -T -- "$target" "$new"; then
    if "$MV" -T -- "$keep/$name" "$target"; then
        "$RM" -rf -- "$new"
        say "relaunch result=restored"
    else
        "$MV" -T -- "$new" "$target"
    fi
fi
start "$@"
exit 1
