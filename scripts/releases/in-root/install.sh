#!/usr/bin/env bash
# In a fresh root with nothing preinstalled, the packages in /debs and the
# examples in /examples: the packages installed by apt, the tool run, and
# hosts built against the development package. The result goes to /result.
set -u
# shellcheck source=scripts/releases/say.sh
. /pidjournal-scripts/say.sh
summary=/result
cd /debs || exit 1
apt-get update -qq > /dev/null 2>&1 || { say "$summary" install "apt-get update failed"; exit 1; }
apt-get install -y -qq ./pidjournal_*.deb ./libpidjournal0_*.deb > /tmp/install.log 2>&1 ||
    { cat /tmp/install.log; say "$summary" install "apt-get install failed"; exit 1; }
problems=""
pidjournal 2147483000 > /tmp/out 2>&1 || problems="$problems exit $? on a pid without entries;"
pidjournal x > /tmp/out 2>&1
status=$?
{ [ $status -eq 2 ] && grep -qx "Invalid pid" /tmp/out; } || problems="$problems invalid pid gave exit $status;"
apt-get install -y -qq man-db > /dev/null 2>&1
man -w pidjournal > /dev/null 2>&1 || problems="$problems man -w pidjournal found nothing;"
apt-get install -y -qq ./libpidjournal-dev_*.deb gcc g++ cmake make > /tmp/install-dev.log 2>&1 ||
    { cat /tmp/install-dev.log; problems="$problems libpidjournal-dev would not install;"; }
read -ra flags <<< "$(pkg-config --cflags --libs pidjournal)"
{ cc -o /tmp/c_host /examples/c/host.c "${flags[@]}" && /tmp/c_host 2147483000; } ||
    problems="$problems C host through pkg-config failed;"
{ cmake -S /examples -B /tmp/hosts > /dev/null && cmake --build /tmp/hosts > /dev/null &&
    /tmp/hosts/cpp_host 2147483000 && /tmp/hosts/c_host_static 2147483000; } ||
    problems="$problems hosts through find_package failed;"
if [ -z "$problems" ]; then say "$summary" install ok; else say "$summary" install "FAILED:$problems"; fi
