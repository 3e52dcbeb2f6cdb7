// Value objects of com.zm.pki built from extension trees and CRL entries.
// Classes and constructors are looked up once and kept; a class or
// constructor that cannot be found gives null (its exception is saved in the
// frame and reaches the caller on return).
#pragma once
#include "jni/frame.h"
#include "pki/ext_tree.h"

enum jvalue_class {
  JV_ATTRIBUTE,     // (String label, Object value)
  JV_NAME,          // (X509Attribute[])
  JV_GENERAL_NAME,  // (X509Attribute[])
  JV_BASIC_LONG,    // (boolean ca, int pathLength, boolean critical)
  JV_BASIC_SHORT,   // (boolean ca, boolean critical)
  JV_KEY_USAGE,     // (byte[], boolean critical)
  JV_EXTENDED_KEY_USAGE,
  JV_SUBJECT_KEY_ID,
  JV_AUTHORITY_KEY_ID,     // (byte[], X509GeneralName, String serial, boolean critical)
  JV_DISTRIBUTION_POINTS,  // (X509GeneralName, boolean critical)
  JV_CRL_NUMBER,           // (byte[], boolean critical)
  JV_REVOKED,              // (byte[] serial, String date, int reason)
  JV_COUNT
};

// A new object of the class through its constructor; null on failure.
jobject jniNewObject(jframe &f, jvalue_class c, ...);

// X509Name of name-entry nodes: one X509Attribute(label, String) per value
// node, a null element for any other node.
jobject jniNewX509Name(jframe &f, const XNodeList *entries);
// X509GeneralName of general-name nodes: as for names, and a "DirName" list
// node becomes X509Attribute("DirName", X509Name).
jobject jniNewX509GeneralName(jframe &f, const XNodeList *names);

// A value node's bytes as a String (cut at a NUL byte); null for an empty
// value.
jstring jniNodeString(jframe &f, const XNode *node);
