package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;
import static com.kestrova.crypto.test.HostileTable.bytes;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.function.BiFunction;

/**
 * Hostile rows of the token secret-key and data-object methods. The fixture's session is not
 * logged in: private keys are out of reach (9063 where the layer checks the session, 9100 where
 * the search decides), public data objects can be made.
 */
final class HostileSecretRows {
    private HostileSecretRows() {}

    static final int DES3 = 36, AES = 38, DATA = 16;
    static final byte[] KEY24 = new byte[24];

    static void secrets(HostileTable t, HostileFixture f) {
        keys(t, f);
        ciphers(t, f);
        objects(t, f);
    }

    static void keys(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        t.on("P11GenerateSymKeyX")
            .each("session", f.sessions(), 5005, s -> kv.P11GenerateSymKeyX(s, "g", DES3, 0))
            .fails("null label", 5005, () -> kv.P11GenerateSymKeyX(f.session, null, DES3, 0))
            .fails("1 MiB label", 5005, () -> kv.P11GenerateSymKeyX(f.session, MIB_TEXT, DES3, 0))
            .fails("kind 99", 9023, () -> kv.P11GenerateSymKeyX(f.session, "g", 99, 0))
            .fails("kind MIN", 9023, () -> kv.P11GenerateSymKeyX(f.session, "g", Integer.MIN_VALUE, 0))
            .fails("RC4, which SoftHSM2 lacks", 9034, () -> kv.P11GenerateSymKeyX(f.session, "g", 52, 0))
            .fails("not logged in", 9063, () -> kv.P11GenerateSymKeyX(f.session, "g", DES3, -1));

        t.on("XTokvaultGetSymmetricKeyX")
            .each("session", f.sessions(), 5005, s -> kv.XTokvaultGetSymmetricKeyX(s, "g", 2, 1))
            .fails("key type 3", 5005, () -> kv.XTokvaultGetSymmetricKeyX(f.session, "g", 3, 1))
            .fails("key type MIN", 5005, () -> kv.XTokvaultGetSymmetricKeyX(f.session, "g", Integer.MIN_VALUE, 1))
            .fails("null label", 5005, () -> kv.XTokvaultGetSymmetricKeyX(f.session, null, 2, 1))
            .fails("1 MiB label", 5005, () -> kv.XTokvaultGetSymmetricKeyX(f.session, MIB_TEXT, 2, 1))
            .fails("a certificate's label", 9100, () -> kv.XTokvaultGetSymmetricKeyX(f.session, "cert", 7, 0))
            .fails("private flag MAX", 9100, () -> kv.XTokvaultGetSymmetricKeyX(f.session, "cert", 7, Integer.MAX_VALUE))
            .fails("unpaired surrogates", 9100, () -> kv.XTokvaultGetSymmetricKeyX(f.session, BAD_UTF16, 0, 1));

        t.on("P11WriteSymKeyObjectX")
            .each("session", f.sessions(), 5005, s -> kv.P11WriteSymKeyObjectX(s, "w", DES3, KEY24.clone(), 0))
            .fails("null label", 5005, () -> kv.P11WriteSymKeyObjectX(f.session, null, DES3, KEY24.clone(), 0))
            .fails("256-byte label", 5005, () -> kv.P11WriteSymKeyObjectX(f.session, "L".repeat(256), DES3, KEY24.clone(), 0))
            .fails("AES is not written", 9023, () -> kv.P11WriteSymKeyObjectX(f.session, "w", AES, new byte[32], 0))
            .fails("kind MAX", 9023, () -> kv.P11WriteSymKeyObjectX(f.session, "w", Integer.MAX_VALUE, KEY24.clone(), 0))
            .fails("null value", 9063, () -> kv.P11WriteSymKeyObjectX(f.session, "w", DES3, null, 0))
            .fails("1 MiB value", 9063, () -> kv.P11WriteSymKeyObjectX(f.session, "w", DES3, new byte[1 << 20], 0))
            .fails("not logged in", 9063, () -> kv.P11WriteSymKeyObjectX(f.session, "w", DES3, KEY24.clone(), -1));

        BiFunction<Long, String, Object> read = (s, l) -> kv.P11ReadSymKeyObjectX(s, l, DES3, 0);
        t.on("P11ReadSymKeyObjectX")
            .each("session", f.sessions(), 5005, s -> read.apply(s, "k"))
            .fails("null label", 5005, () -> read.apply(f.session, null))
            .fails("1 MiB label", 5005, () -> read.apply(f.session, MIB_TEXT))
            .fails("not logged in", 9063, () -> read.apply(f.session, "k"))
            .fails("a data kind", 9023, () -> kv.P11ReadSymKeyObjectX(f.session, "k", DATA, 0));
        t.on("P11ReadSymKeyObjectExX")
            .each("session", f.sessions(), 5005, s -> kv.P11ReadSymKeyObjectExX(s, "k", DES3, 0, 0))
            .fails("null label", 5005, () -> kv.P11ReadSymKeyObjectExX(f.session, null, DES3, 0, 0))
            .fails("public: none", 9100, () -> kv.P11ReadSymKeyObjectExX(f.session, "pub", DES3, 0, 0))
            .fails("private flag 2 reads public", 9100, () -> kv.P11ReadSymKeyObjectExX(f.session, "k", DES3, 2, 0))
            .fails("private, not logged in", 9063, () -> kv.P11ReadSymKeyObjectExX(f.session, "k", DES3, 1, 0))
            .fails("kind MIN", 9023, () -> kv.P11ReadSymKeyObjectExX(f.session, "k", Integer.MIN_VALUE, 0, 0));

        t.on("P11WrapKeyX")
            .each("session", f.sessions(), 5005, s -> kv.P11WrapKeyX(s, "k", DES3, "w", DES3, 0, 0x220))
            .fails("null key label", 5005, () -> kv.P11WrapKeyX(f.session, null, DES3, "w", DES3, 0, 0x220))
            .fails("1 MiB wrapping label", 5005, () -> kv.P11WrapKeyX(f.session, "k", DES3, MIB_TEXT, DES3, 0, 0x220))
            .fails("not logged in", 9063, () -> kv.P11WrapKeyX(f.session, "k", DES3, "w", DES3, 0, 0x220))
            .fails("not logged in, kinds not supported", 9063, () -> kv.P11WrapKeyX(f.session, "k", 52, "w", 17, 0, -1));
        t.on("P11UnWrapKeyX")
            .each("session", f.sessions(), 5005, s -> kv.P11UnWrapKeyX(s, "u", DES3, KEY24, "n", DES3, 0, 0x220))
            .fails("null unwrapping label", 5005, () -> kv.P11UnWrapKeyX(f.session, null, DES3, KEY24, "n", DES3, 0, 0x220))
            .fails("null new label", 5005, () -> kv.P11UnWrapKeyX(f.session, "u", DES3, KEY24, null, DES3, 0, 0x220))
            .fails("null wrapped key", 9063, () -> kv.P11UnWrapKeyX(f.session, "u", DES3, null, "n", DES3, 0, 0x220))
            .fails("1 MiB wrapped key", 9063, () -> kv.P11UnWrapKeyX(f.session, "u", DES3, MIB, "n", DES3, 0, 0x220));
    }

    static void ciphers(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        byte[] data = new byte[16];
        t.on("P11GenerateMACX")
            .each("session", f.sessions(), 5005, s -> kv.P11GenerateMACX(s, "k", DES3, null, data, 0, 0x221))
            .fails("null label", 5005, () -> kv.P11GenerateMACX(f.session, null, DES3, null, data, 0, 0x221))
            .fails("no such key", 9100, () -> kv.P11GenerateMACX(f.session, "k", DES3, null, data, 0, 0x221))
            .fails("null data", 9100, () -> kv.P11GenerateMACX(f.session, "k", DES3, null, null, 0, 0x221))
            .fails("1 MiB data and IV", 9100, () -> kv.P11GenerateMACX(f.session, "k", DES3, MIB, MIB, 0, 0x221))
            .fails("an RSA kind", 9023, () -> kv.P11GenerateMACX(f.session, "k", 19, null, data, 0, 0x221))
            .fails("mode MIN", 9023, () -> kv.P11GenerateMACX(f.session, "k", DES3, null, data, 0, Integer.MIN_VALUE));
        t.on("P11SymEncryptExX")
            .each("session", f.sessions(), 5005, s -> kv.P11SymEncryptExX(s, "k", 1, DES3, null, data, 0x220))
            .fails("handle 0", 5006, () -> kv.P11SymEncryptExX(f.session, "k", 0, DES3, null, data, 0x220))
            .fails("null data, handle 0", 5006, () -> kv.P11SymEncryptExX(f.session, "k", 0, DES3, null, null, 0x220))
            .fails("unknown handle, then no label", 9100, () -> kv.P11SymEncryptExX(f.session, "k", 0x7FFFFFF0, DES3, null, data, 0x220))
            .fails("unknown handle, then a null label", 5005, () -> kv.P11SymEncryptExX(f.session, null, -1, DES3, null, data, 0x220))
            .fails("a kind the table lacks", 9023, () -> kv.P11SymEncryptExX(f.session, "k", 1, 18, null, data, 0x220));
        t.on("P11SymDecryptX")
            .each("session", f.sessions(), 5005, s -> kv.P11SymDecryptX(s, "k", DES3, null, data, 0x220))
            .fails("null label", 5005, () -> kv.P11SymDecryptX(f.session, null, DES3, null, data, 0x220))
            .fails("no such key", 9100, () -> kv.P11SymDecryptX(f.session, "k", DES3, MIB, data, 0x220))
            .fails("null data", 9100, () -> kv.P11SymDecryptX(f.session, "k", DES3, null, null, 0x220))
            .fails("a mode of another kind", 9023, () -> kv.P11SymDecryptX(f.session, "k", DES3, null, data, 0x240));
    }

    static void objects(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        byte[] three = {1, 2, 3};
        t.on("P11WriteDataObjectX")
            .each("session", f.sessions(), 5005, s -> kv.P11WriteDataObjectX(s, "hostile data", 0, three, 0))
            .fails("null label", 5005, () -> kv.P11WriteDataObjectX(f.session, null, 0, three, 0))
            .fails("1 MiB label", 5005, () -> kv.P11WriteDataObjectX(f.session, MIB_TEXT, 0, three, 0))
            .fails("a public object", 0, () -> kv.P11WriteDataObjectX(f.session, "hostile data", 0, three, 0))
            .fails("the label again", 9101, () -> kv.P11WriteDataObjectX(f.session, "hostile data", 0, three, 0))
            .fails("private, not logged in", 9063, () -> kv.P11WriteDataObjectX(f.session, "hostile data", 1, three, 0))
            .fails("not Base64", 5008, () -> kv.P11WriteDataObjectX(f.session, "b64", 0, "*not*".getBytes(StandardCharsets.US_ASCII), 0x1000))
            .fails("1 MiB of zeros as Base64: no text", 0, () -> kv.P11WriteDataObjectX(f.session, "zeros", 0, MIB, 0x1000))
            .fails("empty Base64", 0, () -> kv.P11WriteDataObjectX(f.session, "empty", 0, null, 0x1000));
        t.on("P11ReadDataObjectX")
            .each("session", f.sessions(), 5005, s -> kv.P11ReadDataObjectX(s, "hostile data", 0, 0))
            .fails("null label", 5005, () -> kv.P11ReadDataObjectX(f.session, null, 0, 0))
            .gives("the public object", 0, three, () -> kv.P11ReadDataObjectX(f.session, "hostile data", 0, 0))
            .gives("as Base64, flags -1", 0, "AQID\n".getBytes(StandardCharsets.US_ASCII),
                   () -> kv.P11ReadDataObjectX(f.session, "hostile data", 0, -1))
            .gives("an empty value", 0, bytes(0), () -> kv.P11ReadDataObjectX(f.session, "empty", 0, 0))
            .fails("private, not logged in", 9063, () -> kv.P11ReadDataObjectX(f.session, "hostile data", 1, 0))
            .fails("no such object", 9100, () -> kv.P11ReadDataObjectX(f.session, "nobody", 0, 0));

        t.on("P11ChangeObjLabelX")
            .each("session", f.sessions(), 5005, s -> kv.P11ChangeObjLabelX(s, "x", DATA, "y", 0))
            .fails("null label", 5005, () -> kv.P11ChangeObjLabelX(f.session, null, DATA, "y", 0))
            .fails("null new label", 5005, () -> kv.P11ChangeObjLabelX(f.session, "x", DATA, null, 0))
            .fails("256-byte new label", 9006, () -> kv.P11ChangeObjLabelX(f.session, "x", DATA, "L".repeat(256), 0))
            .fails("kind 0", 9023, () -> kv.P11ChangeObjLabelX(f.session, "x", 0, "y", 0))
            .fails("no such object", 9100, () -> kv.P11ChangeObjLabelX(f.session, "nobody", DATA, "y", 0))
            .fails("onto the label it has", 9101, () -> kv.P11ChangeObjLabelX(f.session, "empty", DATA, "empty", 0))
            .fails("a public data object", 0, () -> kv.P11ChangeObjLabelX(f.session, "empty", DATA, "emptied", 0));
        t.on("P11SetObjExtractableX")
            .each("session", f.sessions(), 5005, s -> kv.P11SetObjExtractableX(s, "k", DES3, false))
            .fails("null label", 5005, () -> kv.P11SetObjExtractableX(f.session, null, DES3, false))
            .fails("a certificate", 9023, () -> kv.P11SetObjExtractableX(f.session, "cert", 17, false))
            .fails("no such key", 9100, () -> kv.P11SetObjExtractableX(f.session, "k", DES3, true));

        t.on("P11HCAGetBasicDataX")
            .each("session", f.sessions(), 5005, s -> kv.P11HCAGetBasicDataX(s, 0))
            .gives("no such object", 0, bytes(0), () -> kv.P11HCAGetBasicDataX(f.session, 0))
            .gives("which MIN", 0, bytes(0), () -> kv.P11HCAGetBasicDataX(f.session, Integer.MIN_VALUE))
            .gives("which MAX", 0, bytes(0), () -> kv.P11HCAGetBasicDataX(f.session, Integer.MAX_VALUE));
    }
}
