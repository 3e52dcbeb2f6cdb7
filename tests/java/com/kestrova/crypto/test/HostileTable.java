package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.kestrova.crypto.KVTokvault;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.function.LongFunction;
import java.util.function.LongSupplier;
import java.util.function.Predicate;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.DynamicTest;

/**
 * Rows of hostile calls. Each row calls one native method once and states the code it must
 * leave in "ErrorCode" and what it must return; by default the method's failure value (null, 0,
 * or the code for methods that return their code). A row fails when the call leaves a Java
 * exception it should not.
 */
final class HostileTable {
    /** "ErrorCode" is set to this before each call; rows that must not touch it expect it back. */
    static final int UNTOUCHED = 0x5A5A5A5A;

    /** Native methods whose int or long result is a value rather than the code. */
    static final Set<String> VALUE_RESULTS =
        Set.of("P11GetObjectListX", "XP11GetObjectListObjectTypeX", "XCertGetKeyUsagesX",
               "XPKCS7GetCertCountX", "XPKCS7GetSignerInfoCountX", "XCRLRevokedCountX",
               "XTokvaultGetSymmetricKeyX");

    /** Native methods that return -1 on failure. */
    static final Set<String> MINUS_ONE_RESULTS =
        Set.of("XEncryptUpdateX", "XDecryptUpdateX", "XEncryptFinalX", "XDecryptFinalX");

    interface Call {
        Object call();
    }

    /** A hostile value for a long argument, made when its row runs. */
    record Bad(String name, LongSupplier value) {}

    /** One call; known names a fault not mended yet (the row is then skipped while it fails). */
    record Row(String method, String name, int code, Object want, Class<? extends Throwable> thrown,
               Call call, String known) {
        Row(String method, String name, int code, Object want, Class<? extends Throwable> thrown, Call call) {
            this(method, name, code, want, thrown, call, null);
        }
    }

    final KVTokvault kv;
    final String family;
    final List<Row> rows = new ArrayList<>();
    private String method;

    HostileTable(KVTokvault kv, String family) {
        this.kv = kv;
        this.family = family;
    }

    /** The method the next rows call: its name, or name(types) for an overload. */
    HostileTable on(String method) {
        this.method = method;
        return this;
    }

    /** The call fails with code and returns the method's failure value. */
    HostileTable fails(String name, int code, Call c) {
        rows.add(new Row(method, name, code, FAILURE, null, c));
        return this;
    }

    /** The call leaves code and returns want (a value, an array, or a Predicate on the result). */
    HostileTable gives(String name, int code, Object want, Call c) {
        rows.add(new Row(method, name, code, want, null, c));
        return this;
    }

    /** The call leaves code and the virtual machine's exception of class thrown. */
    HostileTable throwsVm(String name, int code, Class<? extends Throwable> thrown, Call c) {
        rows.add(new Row(method, name, code, ANY, thrown, c));
        return this;
    }

    /** Marks the last row as showing a known fault, skipped while it still fails. */
    HostileTable known(String fault) {
        Row r = rows.remove(rows.size() - 1);
        rows.add(new Row(r.method, r.name, r.code, r.want, r.thrown, r.call, fault));
        return this;
    }

    /** One failing row per hostile value of one long argument. */
    HostileTable each(String arg, List<Bad> values, int code, LongFunction<Object> c) {
        return eachGives(arg, values, code, FAILURE, c);
    }

    /** As each, with a stated result. */
    HostileTable eachGives(String arg, List<Bad> values, int code, Object want, LongFunction<Object> c) {
        for (Bad b : values)
            rows.add(new Row(method, arg + "=" + b.name, code, want, null, () -> {
                long v = b.value.getAsLong();  // making it may store a code
                kv.ErrorCode = UNTOUCHED;
                return c.apply(v);
            }));
        return this;
    }

    static final Object FAILURE = new Object();
    static final Object ANY = new Object();
    static final Object VOID = new Object();

    /** Every result that is not null. */
    static final Predicate<Object> SOME = r -> r != null;

    /** A byte[] result of exactly n bytes. */
    static Predicate<Object> bytes(int n) {
        return r -> r instanceof byte[] && ((byte[]) r).length == n;
    }

    /**
     * The rows as dynamic tests, keeping those whose "family/method/name" matches the pattern in
     * the system property kv.hostile or the variable KV_HOSTILE (all rows when neither is set).
     */
    Stream<DynamicTest> tests() {
        Pattern only = selection();
        return rows.stream()
            .filter(r -> only == null || only.matcher(family + "/" + r.method + "/" + r.name).find())
            .map(r -> DynamicTest.dynamicTest(r.method + " " + r.name, () -> {
                if (r.known == null) {
                    run(r);
                    return;
                }
                try {
                    run(r);
                } catch (AssertionError e) {
                    Assumptions.abort("known fault (" + r.known + "): " + e.getMessage());
                }
            }));
    }

    static Pattern selection() {
        String p = System.getProperty("kv.hostile", System.getenv("KV_HOSTILE"));
        return p == null || p.isEmpty() ? null : Pattern.compile(p);
    }

    private void run(Row r) {
        kv.ErrorCode = UNTOUCHED;
        Object got = null;
        Throwable left = null;
        try {
            got = r.call.call();
        } catch (Throwable t) {
            left = t;
        }
        if (r.thrown != null) {
            assertTrue(r.thrown.isInstance(left), "want " + r.thrown.getSimpleName() + ", got " + left);
        } else if (left != null) {
            fail("exception left by the call", left);
        }
        assertEquals(r.code, kv.ErrorCode, "ErrorCode");
        check(r, got);
    }

    @SuppressWarnings("unchecked")
    private static void check(Row r, Object got) {
        Object want = r.want == FAILURE ? failureValue(r.method, r.code) : r.want;
        if (want == ANY || want == VOID) return;
        if (want instanceof Predicate) {
            assertTrue(((Predicate<Object>) want).test(got), "result " + show(got));
        } else if (want instanceof byte[]) {
            assertArrayEquals((byte[]) want, (byte[]) got);
        } else {
            assertEquals(want, got, "result");
        }
    }

    private static String show(Object o) {
        return o instanceof byte[] ? "byte[" + ((byte[]) o).length + "]" : String.valueOf(o);
    }

    /** What the method returns on failure: null, 0, the code, or (for a few) the code as a long. */
    static Object failureValue(String method, int code) {
        String name = nameOf(method);
        Class<?> t = returnType(name);
        if (t == void.class) return VOID;
        if (name.equals("XCreateRSAPublicKeyX") || name.equals("XGenerateKeyX")
            || name.equals("P11GenerateSymKeyX")) return (long) code;
        if (t == long.class) return 0L;
        if (MINUS_ONE_RESULTS.contains(name)) return -1;
        if (t == int.class) return VALUE_RESULTS.contains(name) ? 0 : code;
        return null;
    }

    static String nameOf(String method) {
        int i = method.indexOf('(');
        return i < 0 ? method : method.substring(0, i);
    }

    static Class<?> returnType(String name) {
        for (Method m : KVTokvault.class.getDeclaredMethods())
            if (m.getName().equals(name)) return m.getReturnType();
        throw new AssertionError("no method " + name);
    }

    /** The native methods of KVTokvault as rows name them: name, or name(types) for overloads. */
    static Set<String> nativeKeys() {
        List<Method> natives = new ArrayList<>();
        for (Method m : KVTokvault.class.getDeclaredMethods())
            if (Modifier.isNative(m.getModifiers())) natives.add(m);
        Set<String> keys = new LinkedHashSet<>();
        for (Method m : natives) {
            long same = natives.stream().filter(o -> o.getName().equals(m.getName())).count();
            keys.add(same == 1 ? m.getName() : m.getName() + params(m));
        }
        return keys;
    }

    private static String params(Method m) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : m.getParameterTypes()) {
            if (b.length() > 1) b.append(',');
            b.append(p.getSimpleName());
        }
        return b.append(')').toString();
    }
}
