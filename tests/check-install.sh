#!/usr/bin/env bash
# The installed library and jar work on their own: a program that finds them
# only through the install prefix loads the library and calls it.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kvinstall.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/lib/libKVTokvaultJNI.so"
test -f "$prefix/share/java/kvtokvault.jar"
mkdir "$prefix/src"
cat >"$prefix/src/Probe.java" <<'JAVA'
public class Probe {
    public static void main(String[] a) {
        System.out.println(new com.kestrova.crypto.KVTokvault().GetNativeVersion());
    }
}
JAVA
javac -d "$prefix/src" -cp "$prefix/share/java/kvtokvault.jar" "$prefix/src/Probe.java"
got=$(java -Djava.library.path="$prefix/lib" -cp "$prefix/share/java/kvtokvault.jar:$prefix/src" Probe)
[ "$got" = "2, 5, 13, 502" ] || { echo "installed library answered: $got"; exit 1; }
echo "installed library and jar work"
