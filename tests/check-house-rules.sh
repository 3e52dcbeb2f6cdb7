#!/usr/bin/env bash
# Habits that must not come back.
set -uo pipefail
cd "$1"
fail=0
src=$(git ls-files 'platform/*' 'pki/*' 'token/*' 'jni/*' 2>/dev/null | grep -E '\.(cpp|h)$' || true)
[ -n "$src" ] || src=$(find platform pki token jni -name '*.cpp' -o -name '*.h')
hits=$(grep -nE '(^|[^>._A-Za-z0-9])(malloc|free|calloc|realloc)\s*\(' $src | grep -v '^platform/xmem.cpp' | grep -vE '_free\(|Free\(|::free' || true)
if [ -n "$hits" ]; then echo "raw allocation outside platform/xmem.cpp:"; echo "$hits"; fail=1; fi
hits=$(grep -nE '#\s*if.*OPENSSL_VERSION_NUMBER' $src || true)
if [ -n "$hits" ]; then echo "OpenSSL version forks:"; echo "$hits"; fail=1; fi
hits=$(grep -nE '(printf|puts|cerr|cout|fprintf)\s*\(?.*\b(pin|Pin|PIN|password|passwd)\b' $src || true)
if [ -n "$hits" ]; then echo "secrets near a print call:"; echo "$hits"; fail=1; fi
# A clone must stand alone: nothing reads the shared folder beside the checkout.
all=$(git ls-files 2>/dev/null || find . -type f -not -path './.git/*' -not -path './build*')
hits=$(grep -nIE '\.\./shared\b' $all 2>/dev/null | grep -v '^tests/check-house-rules.sh:' || true)
if [ -n "$hits" ]; then echo "files that reach outside the project:"; echo "$hits"; fail=1; fi
[ $fail -eq 0 ] && echo "house rules hold"
exit $fail
