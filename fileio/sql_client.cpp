/*
 * Builds SQL text for clients: one helper joins a blob literal with the text around it and runs
 * the result through the client's own query, the other doubles single quotes in a value.
 */
#include "fileio/sql_client.h"

#include "os/memory.h"

Error SQL_Client::query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail) {
	String blob = make_blob(p_bytes, p_len);
	// Even zero bytes have a literal, such as x'' in SQLite, so empty text means make_blob failed.
	ERR_FAIL_COND_V(blob.empty(), ERR_OUT_OF_MEMORY, "blob.empty()", "ERR_OUT_OF_MEMORY");
	// The blob is the statement's bulk (two characters a byte): it is
	// appended once, never copied along a chain of concatenations.
	String statement = p_head;
	statement += blob;
	blob = String();
	statement += p_tail;
	return query(statement);
}

String SQL_Client::escape_string(const String &p_value) {
	int len = p_value.length();
	const String::CharType *src = p_value.c_str();
	int quotes = 0;
	for (int i = 0; i < len; i++) {
		quotes += src[i] == '\'';
	}
	if (quotes == 0) {
		return p_value;
	}
	// Added in 64 bits, as a long value full of quotes could overflow int. For it's, 4 + 1 gives
	// 5.
	int64_t out_len = (int64_t)len + quotes;
	ERR_FAIL_COND_V(out_len > INT32_MAX - 1, String(), "out_len > INT32_MAX - 1", "String()");
	String::CharType *buf = (String::CharType *)Memory::alloc_static((size_t)(out_len + 1) * sizeof(String::CharType), "SQL_Client::escape_string()");
	ERR_FAIL_COND_V(!buf, String(), "!buf", "String()");
	int64_t o = 0;
	for (int i = 0; i < len; i++) {
		buf[o++] = src[i];
		if (src[i] == '\'') {
			buf[o++] = '\'';
		}
	}
	buf[o] = 0;
	String res(buf, (int)out_len);
	Memory::free_static(buf);
	return res;
}
