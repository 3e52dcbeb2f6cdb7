package com.kestrova.crypto;

/**
 * Native PKI and token services. Almost every method stores its result code
 * in {@link #ErrorCode} (0 on success).
 */
public class KVTokvault {
    static {
        System.loadLibrary("KVTokvaultJNI");
    }

    public int ErrorCode;
    public int iLoginRequired;
    public long pObjectListArray;
    public int ObjectListCount;
    public long hSignerCert;
    public long hSignerInfo;
    public String strSignerInfo;
    public String strSignerCert;

    // ---- version, handles, encodings ----
    public native String GetNativeVersion();
    public native void XFreeHandleX(long handle);
    public native byte[] XEncodeObjectX(long handle, int type, int format);
    public native byte[] XEncodeObjectX(long handle, int type, int format, byte[] extra);
    public native long XDecodeObjectX(int type, byte[] data, int format);
    public native long XDecodeObjectX(int type, byte[] data, int format, byte[] extra);
    public native String Encode(byte[] data, String label);
    public native String Encode(String text, String label);
    public native byte[] Decode(String text, String labels);

    // ---- digests, keys and raw RSA ----
    public native byte[] XPureSignX(long privateKey, byte[] data, int flags);
    public native int XPureVerifyX(long publicKey, byte[] signature, byte[] data, int flags);
    public native byte[] XPrivateEncryptX(long privateKey, byte[] data, int padding);
    public native byte[] XPublicDecryptX(long publicKey, byte[] data, int padding);
    public native byte[] XPrivateDecryptX(long privateKey, byte[] data, int padding);
    public native byte[] XPublicEncryptX(long publicKey, byte[] data, int padding);
    public native byte[] XRSAKeyGetModulusX(long key);
    public native byte[] XRSAKeyGetExponentX(long key);
    public native long XCreateRSAPublicKeyX(byte[] modulus, byte[] exponent, int ignored);
    public native byte[] XPublicKeyHashedX(long publicKey);
    public native long XPrivateKeyGetPublicKeyX(long privateKey);
    public native byte[] XCertGetDigestX(long certificate, int hash);

    // ---- token module, session and login ----
    public native long XP11SyncCriticalSectionX();
    public native long XP11SyncMutexX();
    public native long XP11InitX(String modulePath);
    public native long XP11InitExX(String modulePath, long initArgs);
    public native long XP11MTInitX(String modulePath);
    public native int XP11FinalX(long module);
    public native int XP11SetCurrentSlotX(long module, int slotIndex);
    public native int XSetCurrentSlotX(long module, int slotIndex);
    public native String XP11GetTokenSNX(long module);
    public native long XP11OpenSessionX(long module);
    public native int XP11CloseSessionX(long session);
    public native int XP11LoginX(long session, String pin);
    public native int LoginX(long session, String pin);
    public native int XP11Login_SOX(long session, String pin);
    public native int XP11LoginInitX(long session);
    public native int LoginInitX(long session);
    public native int XP11LoginUpdateX(long session, String pinPart);
    public native int LoginUpdateX(long session, String pinPart);
    public native int XP11LoginFinalX(long session);
    public native int LoginFinalX(long session);
    public native int XP11LogoutX(long session);
    public native int LogoutX(long session);
    public native int P11ChangePINX(long session, String oldPin, String newPin);
    public native byte[] P11GetRandomNumberX(long session, int length);
    public native int XP11BankLoginX(long session, String bankLibraryPath, String text1, String text2);

    // ---- token objects ----
    public native int P11GetObjectListX(long session);
    public native String XP11GetObjectListLabelX(long session, long list, int index);
    public native int XP11GetObjectListObjectTypeX(long session, long list, int index);
    public native int XP11ReleaseObjectListX(long list, int count);

    // ---- token keys and certificates ----
    public native long XTokvaultGetPrivateKeyX(long session, String labelOrId, int flags);
    public native long XGetPrivateKeyX(long session, String labelOrId, int flags);
    public native long XTokvaultGetPublicKeyX(long session, String label, int flags);
    public native long XGetPublicKeyX(long session, String label, int flags);
    public native long XTokvaultGetCertificateX(long session, String labelOrId, int flags);
    public native long XGetCertificateX(long session, String labelOrId, int flags);
    public native String KVP11SignX(long session, String labelOrId, long store, byte[] data, int flags, int hash);
    public native String P11SignX(long session, String labelOrId, long store, byte[] data, int flags, int hash);
    public native String P11SignByCertStringX(long session, String certificate, String keyLabel, long store, byte[] data, int flags);
    public native byte[] P11DecryptX(long session, String labelOrId, String envelope, int flags);
    public native byte[] KVP11DecryptX(long session, String labelOrId, byte[] envelope, int flags);
    public native long GPKI_XGetPrivateKeyX(long session, int keyUsageMask);
    public native long GPKI_XGetCertificateX(long session, int keyUsageMask);

    // ---- writing, generating and deleting token objects ----
    public native int XTokvaultWritePrivateKeyX(long session, long privateKey, String label, String id, int flags);
    public native int XTokvaultWritePublicKeyX(long session, long publicKey, String label, String id, int flags);
    public native void XTokvaultWriteCertificateX(long session, long certificate, String label, String id, int flags);
    public native void XWriteCertificateX(long session, long certificate, String label, String id, int flags);
    public native int P11WriteX509CertX(long session, String certificate, String label, String id, int flags);
    public native int P11WriteP7CertX(long session, String pkcs7, String label, String id, int flags);
    public native int Tokvault_WritePFXX(long session, byte[] pfx, String password, String label, String id, int flags);
    public native long XTokvaultGenerateKeyPairX(long session, String privateLabel, String privateId, String publicLabel, String publicId, int modulusBits, int flags);
    public native long XGenerateKeyPairX(long session, String privateLabel, String privateId, String publicLabel, String publicId, int modulusBits, int flags);
    public native int XTokvaultDeleteKeyX(long session, long tokenKey);
    public native int XDeleteKeyX(long session, long tokenKey);
    public native int P11DeleteObjectX(long session, String label, int kind, int isPrivate, int flags);

    // ---- certificates and requests ----
    public native long XCryptGenerateCertRequestX(long privateKey, long publicKey, String subject, int flags);
    public native long KVXCryptGenerateCertRequestX(long privateKey, long publicKey, String subject, int flags);
    public native long XCryptGenerateCertRequest2X(long privateKey, long publicKey, String subject, int flags, int hash);
    public native long KVXCryptGenerateCertRequest2X(long privateKey, long publicKey, String subject, int flags, int hash);
    public native long XCertReqCreateX();
    public native int XCertReqSetSubjectX(long request, String subject);
    public native int XCertReqSetPublicKeyX(long request, long publicKey);
    public native long XCertReqGetPublicKeyX(long request);
    public native String XCertReqGetSubjectX(long request, int format);

    public native long XCertficiateCreateX();
    public native int XCertSetSerialNumberX(long certificate, String serial);
    public native int XCertSetIssuerX(long certificate, long issuerCertificate);
    public native int XCertSetIssuerX(long certificate, String issuer);
    public native int XCertSetSubjectX(long certificate, String subject);
    public native int XCertSetNotBeforeX(long certificate, String time);
    public native int XCertSetNotAfterX(long certificate, String time);
    public native int XCertSetPubliccKeyX(long certificate, long publicKey);
    public native int XCertSetBasicConstraintsX(long certificate, boolean ca, int pathLength, boolean critical);
    public native int XCertSetKeyUsageX(long certificate, byte[] bits, boolean critical);
    public native int XCertSetExtendedKeyUsageX(long certificate, byte[] mask, boolean critical);
    public native int XCertSetSubjectKeyIdentifierX(long certificate, byte[] keyId, boolean critical);
    public native int XCertSetNetscapeCertTypeX(long certificate, byte[] bits, boolean critical);
    public native int XCertSetAuthorityKeyIdentifierX(long certificate, Object[] parts, boolean critical);
    public native int XCertSetCRLDistributionPointsX(long certificate, String value, boolean critical);
    public native int XCertSetExtensionX(long certificate, String name, String value, boolean critical);
    public native int XCertSetExtensionByOIDX(long certificate, String oid, String value, boolean critical);

    public native byte[] XCertGetSerialNumberX(long certificate, int ignored);
    public native String XCertGetSubjectX(long certificate, int format);
    public native String XCertGetIssuerX(long certificate, int format);
    public native String XCertGetNotBeforeX(long certificate, int format);
    public native String XCertGetNotAfterX(long certificate, int format);
    public native long XCertGetPublicKeyX(long certificate);
    public native int XCertGetKeyUsagesX(long certificate);

    public native int XSignObjectX(long object, long privateKey, int hash);
    public native int XVerifyObjectX(long object, long publicKey, int ignored);
    public native int XCheckKeyPairX(long key, long otherKey);

    // ---- PKCS#7 containers ----
    public native long XPKCS7CreateX();
    public native int XPKCS7AddCertificateX(long pkcs7, long certificate);
    public native int XPKCS7GetCertCountX(long pkcs7);
    public native long XPKCS7GetCertX(long pkcs7, int index);
    public native long XPKCS7GetUserCertificateX(long pkcs7);
    public native int XPKCS7GetSignerInfoCountX(long pkcs7);
    public native long XPKCS7GetSignerInfoX(long pkcs7, int index);
    public native long XPKCS7GetSignerCertificateX(long pkcs7, int index);
    public native long XPKCS7GetCertChainX(long pkcs7);
    public native byte[] XPKCS7GetContentX(long pkcs7);

    // ---- stores, chains and validity ----
    public native long XLoadStoreX(String certificates, String crls);
    public native int XAddCertToStoreX(long store, long certificate);
    public native int XAddCRLToStoreX(long store, long crl);
    public native int XVerifyCertChainX(long certificate, long store, int flags, int time);
    public native int XValidateCertificateX(long certificate, String criteria, int time);

    // ---- PKCS#12 ----
    public native long PFX_XGetPrivateKeyX(byte[] pfx, String password, int index);
    public native long PFX_XGetCertificateX(byte[] pfx, String password, int index);

    // ---- PKCS#7 verification ----
    public native int XPKCS7VerifyX(long store, long pkcs7, byte[] content, String criteria, int signerIndex, int flags, int time);
    public native int PKCS7VerifyX(long store, String pkcs7, byte[] content, String criteria, int flags, int requiredKeyUsage, int time);

    // ---- OCSP and reachability ----
    public native int OCSPVerifyCert(String signerCertificate, String signerKey, String signerKeyPassword, String certificate, String caCertificates, String responderCertificate, String url);
    public native int XOCSPVerifyCertX(long signerCertificate, long signerKey, long certificate, long store, long responderCertificate, String url);
    public native int TrySocketConnect(String host, int port);

    // ---- PKCS#7 signing, composition and enveloped data ----
    public native String PKCS7SignX(String certificate, String privateKey, String password, long store,
                                    byte[] data, int flags, int requiredKeyUsage, int hash);
    public native long XPKCS7SignX(long certificate, long privateKey, long ignored, byte[] data, int options,
                                   int hash);
    public native String ComposeSignature(String certificate, String signerInfo, int ignored);
    public native String PKCS7Encrypt(String certificate, byte[] data, int cipher, int requiredKeyUsage);
    public native String PKCS7Encrypt(String certificate, String data, int cipher, int requiredKeyUsage);
    public native byte[] XPKCS7EncryptX(long certificate, byte[] data, int cipher);
    public native byte[] PKCS7Decrypt(String certificate, String privateKey, String password, String envelope,
                                      int ignored, int requiredKeyUsage);
    public native byte[] XPKCS7DecryptX(long certificate, long privateKey, byte[] envelope, int ignored);

    // ---- password-based symmetric ciphers ----
    public native long XGenerateKeyX(int algorithm, String password, byte[] salt, int iterations, int flags);
    public native int XEncryptInitX(long key, byte[] iv);
    public native int XEncryptUpdateX(long key, byte[] input, int inputOffset, int length, byte[] output, int outputOffset);
    public native int XEncryptFinalX(long key, byte[] output, int outputOffset);
    public native int XDecryptInitX(long key, byte[] iv);
    public native int XDecryptUpdateX(long key, byte[] input, int inputOffset, int length, byte[] output, int outputOffset);
    public native int XDecryptFinalX(long key, byte[] output, int outputOffset);
    public native void XCheckKeyUsage(int flag);

    // ---- extension value objects and texts, CRLs ----
    public native com.zm.pki.X509BasicConstraints XCertGetBasicConstraintsX(long certificate);
    public native com.zm.pki.X509KeyUsage XCertGetKeyUsageX(long certificate);
    public native com.zm.pki.X509ExtendedKeyUsage XCertGetExtendedKeyUsageX(long certificate);
    public native com.zm.pki.X509SubjectKeyIdentifier XCertGetSubjectKeyIdentifierX(long certificate);
    public native com.zm.pki.X509AuthorityKeyIdentifier XCertGetAuthorityKeyIdentifierX(long certificate);
    public native com.zm.pki.X509CRLDistributionPoints XCertGetCRLDistributionPointsX(long certificate);
    public native String XCertGetExtensionX(long certificate, int which);

    public native long XCRLCreateX();
    public native String XCRLGetIssuerX(long crl, int format);
    public native String XCRLGetLastUpdateX(long crl, int format);
    public native String XCRLGetNextUpdateX(long crl, int format);
    public native int XCRLSetLastUpdateX(long crl, String time);
    public native int XCRLSetNextUpdateX(long crl, String time);
    public native int XCRLSetIssuerX(long crl, String issuer);
    public native int XCRLSetIssuerX(long crl, long issuerCertificate);
    public native int XCRLSetAuthorityKeyIdentifierX(long crl, Object[] parts, boolean critical);
    public native int XCRLSetCRLNumberX(long crl, byte[] number, boolean critical);
    public native int XCRLSortRevoked(long crl, int ignored);
    public native int XCRLAddRevokedX(long crl, String serial, String date, int reason);
    public native int XCRLAddRevokedX(long crl, long certificate, String date, int reason);
    public native int XCRLRevokedCountX(long crl);
    public native com.zm.pki.X509CRLNumber XCRLGetCRLNumberX(long crl);
    public native com.zm.pki.X509AuthorityKeyIdentifier XCRLGetAuthorityKeyIdentifierX(long crl);
    public native com.zm.pki.X509Revoked XCRLGetRevokedInfoX(long crl, int index);
    public native com.zm.pki.X509Revoked XCRLRevokedX(long crl, String serial);
    public native com.zm.pki.X509Revoked XCRLRevokedX(long crl, long certificate);

    // ---- token secret keys and data objects ----
    public native long P11GenerateSymKeyX(long session, String label, int kind, int flags);
    public native int XTokvaultGetSymmetricKeyX(long session, String label, int keyType, int isPrivate);
    public native int P11WriteSymKeyObjectX(long session, String label, int kind, byte[] value, int flags);
    public native byte[] P11ReadSymKeyObjectX(long session, String label, int kind, int ignored);
    public native byte[] P11ReadSymKeyObjectExX(long session, String label, int kind, int isPrivate, int ignored);
    public native byte[] P11WrapKeyX(long session, String keyLabel, int keyKind, String wrappingLabel, int wrappingKind, int ignored, int mode);
    public native int P11UnWrapKeyX(long session, String unwrappingLabel, int unwrappingKind, byte[] wrapped, String newLabel, int newKind, int flags, int mode);
    public native int P11ChangeObjLabelX(long session, String label, int kind, String newLabel, int ignored);
    public native int P11SetObjExtractableX(long session, String label, int kind, boolean extractable);
    public native byte[] P11GenerateMACX(long session, String keyLabel, int kind, byte[] iv, byte[] data, int ignored, int mode);
    public native byte[] P11SymEncryptExX(long session, String keyLabel, int objectHandle, int kind, byte[] iv, byte[] data, int mode);
    public native byte[] P11SymDecryptX(long session, String keyLabel, int kind, byte[] iv, byte[] data, int mode);
    public native int P11WriteDataObjectX(long session, String label, int isPrivate, byte[] data, int flags);
    public native byte[] P11ReadDataObjectX(long session, String label, int isPrivate, int flags);
    public native byte[] P11HCAGetBasicDataX(long session, int which);
}
