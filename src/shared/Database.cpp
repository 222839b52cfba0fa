// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Database.h"

#include "journal/Error.h"
#include "shared/ServerMessage.h"
#include "shared/Settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <libpq-fe.h>
#include <poll.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMessageAuthenticationCode>
#include <QSet>

namespace shared
{

namespace
{

// Serialises the seats that create the layout or open an operation at the same moment.
constexpr const char* kSetUpLock = "SELECT pg_advisory_xact_lock(7305110147)";
// The running hash after a command: what a seat saw can be checked against the server.
constexpr const char* kLinkFunction =
    "CREATE OR REPLACE FUNCTION sprechkladde_link(prev bytea, seat text, local_id bigint,"
    " kind integer, vals text) RETURNS bytea LANGUAGE sql IMMUTABLE STRICT AS $f$"
    " SELECT sha256(prev || convert_to(seat, 'UTF8') || '\\x00'::bytea"
    " || convert_to(local_id::text, 'UTF8') || '\\x00'::bytea"
    " || convert_to(kind::text, 'UTF8') || '\\x00'::bytea || convert_to(vals, 'UTF8')) $f$";

// The functions below resolve every name in the layout's own schema and never in a session's
// temporary one, where a seat could put a table of its own under the name of ours.
constexpr const char* kFunctionPath =
    "SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)";

// What a seat may do to the shared record, each in one statement: the server numbers and
// stamps every command, keeps the running hash, takes the seat from the session that joined and
// checks each command's proof with the seat's key, so a seat needs no right to write the tables
// and cannot act in another seat's name (see README, "Rechte eines Platzes"). A seat waits for
// the operation only briefly: a session that keeps the operation locked delays the others, who
// try again, instead of stopping them; the function's setting wins over the role's.
constexpr const char* kFunctions[] = {
    kLinkFunction,
    "CREATE OR REPLACE FUNCTION sprechkladde_genesis(ident uuid) RETURNS bytea LANGUAGE sql"
    " IMMUTABLE STRICT AS $f$ SELECT sha256(convert_to(ident::text, 'UTF8')) $f$",
    // The proof of a command: only its seat and the server know the key. Written into the
    // functions that call it (no SET, STABLE as convert_to is), where their search path holds,
    // rather than planned anew in every transaction.
    "CREATE OR REPLACE FUNCTION sprechkladde_mac(p_key bytea, p_seat text, p_local_id bigint,"
    " p_kind integer, p_vals text) RETURNS bytea LANGUAGE sql STABLE STRICT AS $f$"
    " SELECT hmac(convert_to(p_seat, 'UTF8') || '\\x00'::bytea"
    " || convert_to(p_local_id::text, 'UTF8') || '\\x00'::bytea"
    " || convert_to(p_kind::text, 'UTF8') || '\\x00'::bytea || convert_to(p_vals, 'UTF8'),"
    " p_key, 'sha256') $f$",
    // The seat this session joined as: the backend, and the secret the join left in the
    // session, which no other session can read (a backend's number is given again once the
    // backend is gone).
    "CREATE OR REPLACE FUNCTION sprechkladde_session_seat(p_operation bigint) RETURNS text"
    " LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $f$"
    " DECLARE v_seat text; BEGIN"
    " SELECT s.seat INTO v_seat FROM sprechkladde_seat s"
    " WHERE s.operation = p_operation AND s.backend_pid = pg_backend_pid()"
    " AND s.session_token::text = current_setting('sprechkladde.session', true)"
    " AND s.left_at IS NULL;"
    " IF v_seat IS NULL THEN RAISE EXCEPTION 'session has not joined operation %', p_operation"
    " USING ERRCODE = 'SK004'; END IF;"
    " RETURN v_seat; END $f$",
    // Kind, number and form of the values and their sizes, as the seats read them
    // (sprechkladde_kind, written from the program's own description of its commands). A text
    // is measured as the seats measure it, in UTF-16 units.
    "CREATE OR REPLACE FUNCTION sprechkladde_check(p_kind integer, p_vals text) RETURNS void"
    " LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $f$"
    " DECLARE v_count integer; v_most integer; v_doc jsonb; BEGIN"
    " IF p_kind IS NULL OR p_vals IS NULL OR octet_length(p_vals) > 33554432 THEN"
    " RAISE EXCEPTION 'command of kind % is not acceptable', p_kind USING ERRCODE = '22023';"
    " END IF;"
    " SELECT k.value_count, k.max_count INTO v_count, v_most FROM sprechkladde_kind k"
    " WHERE k.kind = p_kind;"
    " IF NOT FOUND THEN RAISE EXCEPTION 'command of unknown kind %', p_kind"
    " USING ERRCODE = '22023'; END IF;"
    " BEGIN v_doc := p_vals::jsonb; EXCEPTION WHEN others THEN"
    " RAISE EXCEPTION 'values of a command of kind % are no JSON', p_kind"
    " USING ERRCODE = '22023'; END;"
    // One test after the other: a list's length is asked only of a list.
    " IF jsonb_typeof(v_doc) <> 'array' THEN"
    " RAISE EXCEPTION 'values of a command of kind % do not fit it', p_kind"
    " USING ERRCODE = '22023'; END IF;"
    " IF v_count IS NOT NULL AND jsonb_array_length(v_doc) NOT BETWEEN v_count AND v_most"
    " OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_doc) e WHERE jsonb_typeof(e) <> 'string'"
    " OR (octet_length(e #>> '{}') > 100000 AND length(e #>> '{}')"
    " + length(regexp_replace(e #>> '{}', '[^\\U00010000-\\U0010FFFF]', '', 'g')) > 100000))"
    " OR EXISTS (SELECT 1 FROM sprechkladde_kind_value v WHERE v.kind = p_kind"
    " AND jsonb_array_length(v_doc) > v.position"
    " AND (v.allowed IS NOT NULL AND NOT coalesce((v_doc ->> v.position) = ANY (v.allowed),"
    " false) OR v.not_empty AND (v_doc ->> v.position) = '')) THEN"
    " RAISE EXCEPTION 'values of a command of kind % do not fit it', p_kind"
    " USING ERRCODE = '22023'; END IF; END $f$",
    "CREATE OR REPLACE FUNCTION sprechkladde_join(p_seat text, p_start_date text,"
    " p_start_time text, p_key text)"
    " RETURNS TABLE (operation bigint, ident uuid, start_date text, start_time text,"
    " opened boolean)"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '1s'"
    " AS $f$"
    " #variable_conflict use_column"
    " DECLARE v_op sprechkladde_operation%ROWTYPE; v_opened boolean := false; v_role name;"
    " v_key bytea; v_token uuid := gen_random_uuid(); BEGIN"
    " PERFORM pg_advisory_xact_lock(7305110147);"
    " IF p_seat IS NULL OR p_seat !~ '^[0-9a-z-]{1,64}$' OR p_key IS NULL"
    " OR p_key !~ '^[0-9a-f]{64}$' OR p_start_date IS NULL OR p_start_time IS NULL"
    " OR length(p_start_date) > 100 OR length(p_start_time) > 100 THEN"
    " RAISE EXCEPTION 'seat, key or start not acceptable' USING ERRCODE = '22023'; END IF;"
    // A seat's name and key stay with the role that first used them.
    " SELECT k.role, k.key INTO v_role, v_key FROM sprechkladde_seat_key k"
    " WHERE k.seat = p_seat;"
    " IF FOUND AND v_role <> session_user OR NOT FOUND AND EXISTS (SELECT 1"
    " FROM sprechkladde_seat s WHERE s.seat = p_seat AND s.role IS NOT NULL"
    " AND s.role <> session_user) THEN"
    " RAISE EXCEPTION 'seat % belongs to another role', p_seat USING ERRCODE = 'SK001';"
    " END IF;"
    " IF v_key IS NULL THEN INSERT INTO sprechkladde_seat_key (seat, role, key)"
    " VALUES (p_seat, session_user, decode(p_key, 'hex'));"
    " ELSIF v_key <> decode(p_key, 'hex') THEN"
    " RAISE EXCEPTION 'seat % proves another key', p_seat USING ERRCODE = 'SK007'; END IF;"
    " SELECT * INTO v_op FROM sprechkladde_operation o WHERE o.closed_at IS NULL"
    " ORDER BY o.id LIMIT 1;"
    " IF NOT FOUND THEN"
    " INSERT INTO sprechkladde_operation (start_date, start_time)"
    " VALUES (p_start_date, p_start_time) RETURNING * INTO v_op;"
    " UPDATE sprechkladde_operation o SET last_hash = sprechkladde_genesis(o.ident)"
    " WHERE o.id = v_op.id;"
    " v_opened := true; END IF;"
    // Held while the session lives: who is in is known whatever role each seat uses.
    " PERFORM pg_advisory_lock_shared(7305, v_op.id::integer);"
    " PERFORM set_config('sprechkladde.session', v_token::text, false);"
    " INSERT INTO sprechkladde_seat (operation, seat, role, backend_pid, session_token)"
    " VALUES (v_op.id, p_seat, session_user, pg_backend_pid(), v_token)"
    " ON CONFLICT ON CONSTRAINT sprechkladde_seat_pkey DO UPDATE SET role = excluded.role,"
    " backend_pid = excluded.backend_pid, session_token = excluded.session_token,"
    " left_at = NULL;"
    " RETURN QUERY SELECT v_op.id, v_op.ident, v_op.start_date, v_op.start_time, v_opened;"
    " END $f$",
    // The commands that are new to the server come back by their local ids; a command the
    // server has already (its answer was lost) is not appended twice, and one that takes the
    // id of another is refused. Each command is checked before the operation is locked, so
    // that the other seats wait only for the writing.
    "CREATE OR REPLACE FUNCTION sprechkladde_append(p_operation bigint, p_local_ids bigint[],"
    " p_kinds integer[], p_vals text[], p_macs text[]) RETURNS SETOF bigint"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '1s'"
    " AS $f$"
    " DECLARE v_seat text; v_key bytea; v_last bigint; v_hash bytea; v_closed boolean;"
    " v_kind integer; v_vals text; v_mac bytea; v_macs bytea[] := '{}'; i integer; BEGIN"
    " v_seat := sprechkladde_session_seat(p_operation);"
    " SELECT k.key INTO v_key FROM sprechkladde_seat_key k WHERE k.seat = v_seat;"
    " IF p_local_ids IS NULL OR p_kinds IS NULL OR p_vals IS NULL OR p_macs IS NULL"
    " OR cardinality(p_local_ids) <> cardinality(p_kinds)"
    " OR cardinality(p_local_ids) <> cardinality(p_vals)"
    " OR cardinality(p_local_ids) <> cardinality(p_macs) THEN"
    " RAISE EXCEPTION 'arrays of different lengths' USING ERRCODE = '22023'; END IF;"
    " FOR i IN 1 .. cardinality(p_local_ids) LOOP"
    " PERFORM sprechkladde_check(p_kinds[i], p_vals[i]);"
    " IF p_local_ids[i] IS NULL OR p_local_ids[i] < 1 THEN"
    " RAISE EXCEPTION 'entry without a number' USING ERRCODE = '22023'; END IF;"
    " v_mac := sprechkladde_mac(v_key, v_seat, p_local_ids[i], p_kinds[i], p_vals[i]);"
    " IF v_mac IS NULL OR p_macs[i] IS NULL OR v_mac <> decode(p_macs[i], 'hex') THEN"
    " RAISE EXCEPTION 'the proof of entry % of seat % does not hold', p_local_ids[i], v_seat"
    " USING ERRCODE = 'SK008'; END IF;"
    " v_macs := v_macs || v_mac;"
    " END LOOP;"
    " SELECT o.last_seq, o.last_hash, o.closed_at IS NOT NULL INTO v_last, v_hash, v_closed"
    " FROM sprechkladde_operation o WHERE o.id = p_operation FOR UPDATE;"
    " IF NOT FOUND OR v_closed THEN"
    " RAISE EXCEPTION 'operation % is closed', p_operation USING ERRCODE = 'SK005'; END IF;"
    " FOR i IN 1 .. cardinality(p_local_ids) LOOP"
    " SELECT c.kind, c.vals INTO v_kind, v_vals FROM sprechkladde_command c"
    " WHERE c.seat = v_seat AND c.local_id = p_local_ids[i];"
    " IF FOUND THEN"
    " IF v_kind <> p_kinds[i] OR v_vals <> p_vals[i] THEN"
    " RAISE EXCEPTION 'entry % of seat % stands for another command', p_local_ids[i], v_seat"
    " USING ERRCODE = 'SK006'; END IF;"
    " CONTINUE; END IF;"
    " v_last := v_last + 1;"
    " v_hash := sprechkladde_link(v_hash, v_seat, p_local_ids[i], p_kinds[i], p_vals[i]);"
    " INSERT INTO sprechkladde_command (operation, seq, seat, local_id, kind, vals, hash, mac)"
    " VALUES (p_operation, v_last, v_seat, p_local_ids[i], p_kinds[i], p_vals[i], v_hash,"
    " v_macs[i]);"
    " RETURN NEXT p_local_ids[i];"
    " END LOOP;"
    " UPDATE sprechkladde_operation o SET last_seq = v_last, last_hash = v_hash"
    " WHERE o.id = p_operation;"
    " PERFORM pg_notify('sprechkladde', p_operation::text);"
    " END $f$",
    // Gives back commands a seat saw that the server lost (a standby that took over without
    // them, a database restored or made anew), under the seat and number they had, each once,
    // and only with their seat's proof: a command whose seat's key the server does not hold,
    // or whose proof does not hold, is withheld (its place in the arrays is returned) and no
    // one's number is taken by it.
    "CREATE OR REPLACE FUNCTION sprechkladde_restore(p_operation bigint, p_seats text[],"
    " p_local_ids bigint[], p_kinds integer[], p_vals text[], p_macs text[])"
    " RETURNS TABLE (restored integer, withheld integer[])"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '1s'"
    " AS $f$"
    " DECLARE v_last bigint; v_hash bytea; v_closed boolean; v_count integer := 0;"
    " v_withheld integer[] := '{}'; v_key bytea; v_mac bytea; i integer; BEGIN"
    " PERFORM sprechkladde_session_seat(p_operation);"
    " IF p_seats IS NULL OR p_local_ids IS NULL OR p_kinds IS NULL OR p_vals IS NULL"
    " OR p_macs IS NULL OR cardinality(p_seats) <> cardinality(p_local_ids)"
    " OR cardinality(p_seats) <> cardinality(p_kinds)"
    " OR cardinality(p_seats) <> cardinality(p_vals)"
    " OR cardinality(p_seats) <> cardinality(p_macs) THEN"
    " RAISE EXCEPTION 'arrays of different lengths' USING ERRCODE = '22023'; END IF;"
    " SELECT o.last_seq, o.last_hash, o.closed_at IS NOT NULL INTO v_last, v_hash, v_closed"
    " FROM sprechkladde_operation o WHERE o.id = p_operation FOR UPDATE;"
    " IF NOT FOUND OR v_closed THEN"
    " RAISE EXCEPTION 'operation % is closed', p_operation USING ERRCODE = 'SK005'; END IF;"
    " FOR i IN 1 .. cardinality(p_seats) LOOP"
    " PERFORM sprechkladde_check(p_kinds[i], p_vals[i]);"
    " IF p_seats[i] IS NULL OR p_local_ids[i] IS NULL OR p_local_ids[i] < 1 THEN"
    " RAISE EXCEPTION 'entry without a seat or number' USING ERRCODE = '22023'; END IF;"
    " CONTINUE WHEN EXISTS (SELECT 1 FROM sprechkladde_command c WHERE c.seat = p_seats[i]"
    " AND c.local_id = p_local_ids[i]);"
    " SELECT k.key INTO v_key FROM sprechkladde_seat_key k WHERE k.seat = p_seats[i];"
    " v_mac := sprechkladde_mac(v_key, p_seats[i], p_local_ids[i], p_kinds[i], p_vals[i]);"
    " IF v_mac IS NULL OR p_macs[i] IS NULL OR v_mac <> decode(p_macs[i], 'hex') THEN"
    " v_withheld := v_withheld || i; CONTINUE; END IF;"
    " v_last := v_last + 1;"
    " v_hash := sprechkladde_link(v_hash, p_seats[i], p_local_ids[i], p_kinds[i], p_vals[i]);"
    " INSERT INTO sprechkladde_command (operation, seq, seat, local_id, kind, vals, hash, mac)"
    " VALUES (p_operation, v_last, p_seats[i], p_local_ids[i], p_kinds[i], p_vals[i], v_hash,"
    " v_mac);"
    " v_count := v_count + 1;"
    " END LOOP;"
    " UPDATE sprechkladde_operation o SET last_seq = v_last, last_hash = v_hash"
    " WHERE o.id = p_operation;"
    " PERFORM pg_notify('sprechkladde', p_operation::text);"
    " RETURN QUERY SELECT v_count, v_withheld; END $f$",
    // The seat confirmed closing; true when no other seat that is connected is still in.
    "CREATE OR REPLACE FUNCTION sprechkladde_leave(p_operation bigint) RETURNS boolean"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '1s'"
    " AS $f$"
    " DECLARE v_seat text; v_others bigint; BEGIN"
    " v_seat := sprechkladde_session_seat(p_operation);"
    " PERFORM 1 FROM sprechkladde_operation o WHERE o.id = p_operation FOR UPDATE;"
    " UPDATE sprechkladde_seat s SET left_at = now() WHERE s.operation = p_operation"
    " AND s.seat = v_seat;"
    " SELECT count(*) INTO v_others FROM sprechkladde_seat s JOIN pg_locks l"
    " ON l.pid = s.backend_pid AND l.locktype = 'advisory' AND l.classid::bigint = 7305"
    " AND l.objid::bigint = p_operation AND l.objsubid = 2 AND l.granted"
    " WHERE s.operation = p_operation AND s.left_at IS NULL AND s.seat <> v_seat;"
    " IF v_others = 0 THEN UPDATE sprechkladde_operation o SET closed_at = now()"
    " WHERE o.id = p_operation; END IF;"
    " RETURN v_others = 0; END $f$",
    // Seats read the tables and call these; writing is for the functions alone.
    "REVOKE ALL ON FUNCTION sprechkladde_join(text, text, text, text) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_append(bigint, bigint[], integer[], text[], text[])"
    " FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_leave(bigint) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_restore(bigint, text[], bigint[], integer[], text[],"
    " text[]) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_session_seat(bigint) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_check(integer, text) FROM PUBLIC",
    "REVOKE ALL ON FUNCTION sprechkladde_mac(bytea, text, bigint, integer, text) FROM PUBLIC",
};

// The statements that upgrade the layout from version i + 1 to i + 2; the functions are
// written after them.
struct Upgrade {
    std::initializer_list<const char*> statements;
};
const Upgrade kUpgrades[] = {
    {{"CREATE TABLE sprechkladde_command_set (version integer NOT NULL)",
      "INSERT INTO sprechkladde_command_set (version) VALUES (1)"}},
    {{"ALTER TABLE sprechkladde_operation ADD COLUMN ident uuid NOT NULL UNIQUE"
      " DEFAULT gen_random_uuid(), ADD COLUMN last_hash bytea",
      "ALTER TABLE sprechkladde_command ADD COLUMN hash bytea",
      "ALTER TABLE sprechkladde_seat ADD COLUMN role name", kLinkFunction,
      "DO $$ DECLARE r record; h bytea; op bigint := -1; BEGIN"
      " FOR r IN SELECT c.operation, c.seq, c.seat, c.local_id, c.kind, c.vals, o.ident"
      " FROM sprechkladde_command c JOIN sprechkladde_operation o ON o.id = c.operation"
      " ORDER BY c.operation, c.seq LOOP"
      " IF r.operation <> op THEN op := r.operation;"
      " h := sha256(convert_to(r.ident::text, 'UTF8')); END IF;"
      " h := sprechkladde_link(h, r.seat, r.local_id, r.kind, r.vals);"
      " UPDATE sprechkladde_command SET hash = h WHERE operation = r.operation AND seq = r.seq;"
      " END LOOP; END $$",
      "UPDATE sprechkladde_operation o SET last_hash = coalesce((SELECT c.hash FROM"
      " sprechkladde_command c WHERE c.operation = o.id AND c.seq = o.last_seq),"
      " sha256(convert_to(o.ident::text, 'UTF8')))",
      "ALTER TABLE sprechkladde_command ALTER COLUMN hash SET NOT NULL",
      "ALTER TABLE sprechkladde_operation ALTER COLUMN last_hash SET NOT NULL"}},
    // Seats' keys and the proof of each command, the sessions' secrets, and the kinds of
    // commands the layout takes. Commands from before carry no proof.
    {{"CREATE EXTENSION IF NOT EXISTS pgcrypto",
      "DROP FUNCTION IF EXISTS sprechkladde_join(text, text, text, integer)",
      "DROP FUNCTION IF EXISTS sprechkladde_append(bigint, bigint[], integer[], text[])",
      "DROP FUNCTION IF EXISTS sprechkladde_restore(bigint, text[], bigint[], integer[], text[])",
      "ALTER TABLE sprechkladde_seat DROP COLUMN backend_start, ADD COLUMN session_token uuid",
      "ALTER TABLE sprechkladde_command ADD COLUMN mac bytea",
      "CREATE TABLE sprechkladde_seat_key (seat text PRIMARY KEY, role name NOT NULL,"
      " key bytea NOT NULL, registered_at timestamptz NOT NULL DEFAULT now())",
      "CREATE TABLE sprechkladde_kind (kind integer PRIMARY KEY, value_count integer,"
      " max_count integer)",
      "CREATE TABLE sprechkladde_kind_value (kind integer NOT NULL REFERENCES"
      " sprechkladde_kind (kind) ON DELETE CASCADE, position integer NOT NULL,"
      " allowed text[], not_empty boolean NOT NULL, PRIMARY KEY (kind, position))"}},
};
constexpr int kUpgradeCount = static_cast<int>(std::size(kUpgrades));

constexpr const char* kCreate[] = {
    "CREATE EXTENSION IF NOT EXISTS pgcrypto",
    "CREATE TABLE sprechkladde_schema_version (version integer NOT NULL)",
    "INSERT INTO sprechkladde_schema_version (version) VALUES (4)",
    "CREATE TABLE sprechkladde_command_set (version integer NOT NULL)",
    "INSERT INTO sprechkladde_command_set (version) VALUES (1)",
    "CREATE TABLE sprechkladde_operation ("
    " id bigserial PRIMARY KEY,"
    // Never the same twice, also not in a database created anew: a seat tells by it whether
    // the operation it saw is still there.
    " ident uuid NOT NULL UNIQUE DEFAULT gen_random_uuid(),"
    " start_date text NOT NULL,"
    " start_time text NOT NULL,"
    // The sequence number of the last command: the row lock on it puts the commands of one
    // operation in the order they commit, so a seat that reads up to n has seen all up to n.
    " last_seq bigint NOT NULL DEFAULT 0,"
    " last_hash bytea,"
    " opened_at timestamptz NOT NULL DEFAULT now(),"
    " closed_at timestamptz)",
    "CREATE TABLE sprechkladde_command ("
    " operation bigint NOT NULL REFERENCES sprechkladde_operation (id),"
    " seq bigint NOT NULL,"
    " seat text NOT NULL,"
    " local_id bigint NOT NULL,"
    " kind integer NOT NULL,"
    " vals text NOT NULL,"
    " hash bytea NOT NULL,"
    " mac bytea,"
    " accepted_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (operation, seq),"
    " UNIQUE (seat, local_id))",
    "CREATE TABLE sprechkladde_seat ("
    " operation bigint NOT NULL REFERENCES sprechkladde_operation (id),"
    " seat text NOT NULL,"
    " role name,"
    " backend_pid integer,"
    " session_token uuid,"
    " left_at timestamptz,"
    " PRIMARY KEY (operation, seat))",
    // Readable by the owner alone: a seat proves its commands with its key.
    "CREATE TABLE sprechkladde_seat_key (seat text PRIMARY KEY, role name NOT NULL,"
    " key bytea NOT NULL, registered_at timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE sprechkladde_kind (kind integer PRIMARY KEY, value_count integer,"
    " max_count integer)",
    "CREATE TABLE sprechkladde_kind_value (kind integer NOT NULL REFERENCES"
    " sprechkladde_kind (kind) ON DELETE CASCADE, position integer NOT NULL,"
    " allowed text[], not_empty boolean NOT NULL, PRIMARY KEY (kind, position))",
};

// Errors after which the same statement may well succeed later: a lost connection, a server
// shutting down or short of resources, and what an administrator sets and resets (a database
// made read-only, a standby not yet promoted, a right taken away, a lock held elsewhere).
bool isTransient(const char* sqlState)
{
    if (!sqlState)
        return true;
    const QByteArray state(sqlState);
    return state.startsWith("08") || state.startsWith("57") || state.startsWith("40") ||
           state.startsWith("53") || state.startsWith("58") || state.startsWith("55") ||
           state == "25006" || state == "42501" || state == "SK004";
}

QString message(const char* text)
{
    return oneLine(text);
}

QByteArray arrayOf(const std::vector<QByteArray>& items, bool quoted)
{
    QByteArray literal("{");
    for (const QByteArray& item : items) {
        if (literal.size() > 1)
            literal += ',';
        if (!quoted) {
            literal += item;
            continue;
        }
        literal += '"';
        for (char c : item) {
            if (c == '"' || c == '\\')
                literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return literal + '}';
}

} // namespace

class Database::Result
{
public:
    explicit Result(PGresult* result) : m_result(result) {}
    ~Result() { PQclear(m_result); }
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(m_result); }
    QString text(int row, int column) const
    {
        return QString::fromUtf8(PQgetvalue(m_result, row, column),
                                 PQgetlength(m_result, row, column));
    }
    qint64 number(int row, int column) const
    {
        return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column))
            .toLongLong();
    }
    bool isNull(int row, int column) const { return PQgetisnull(m_result, row, column); }
    QByteArray raw(int row, int column) const { return view(row, column).toByteArray(); }
    // Valid while the result is.
    QByteArrayView view(int row, int column) const
    {
        return {PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column)};
    }
    // A bytea column in the server's hex output.
    QByteArray bytes(int row, int column) const
    {
        const QByteArrayView text = view(row, column);
        return text.startsWith("\\x")
                   ? QByteArray::fromHex(QByteArray::fromRawData(text.data() + 2, text.size() - 2))
                   : QByteArray();
    }

private:
    PGresult* m_result;
};

std::unique_ptr<Database> Database::connect(const Settings& settings)
{
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings.parameters()) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (!connection)
        throw journal::Error(QStringLiteral("Für die Verbindung zum Server fehlt der Speicher"));
    if (PQstatus(connection) != CONNECTION_OK) {
        const QString text = connectionFailure(settings.shown(), PQerrorMessage(connection));
        PQfinish(connection);
        throw journal::Error(text);
    }
    return std::make_unique<Database>(connection, settings.deadlineMs());
}

Database::Database(pg_conn* connection, int statementMs)
    : m_connection(connection), m_statementMs(statementMs)
{
    PQsetClientEncoding(m_connection, "UTF8");
    // The server's remarks are no business of the operator's terminal.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
}

Database::~Database()
{
    PQfinish(m_connection);
}

int Database::socket() const
{
    return PQsocket(m_connection);
}

bool Database::isBroken() const
{
    return m_stalled || PQstatus(m_connection) != CONNECTION_OK;
}

void Database::fail(const QString& doing)
{
    throw journal::Error(QStringLiteral("Der gemeinsame Einsatz kann nicht %1: %2")
                             .arg(doing, message(PQerrorMessage(m_connection))));
}

Database::Result Database::exec(const char* sql, const std::vector<QByteArray>& params,
                                int timeoutMs)
{
    send(sql, params);
    return receive(timeoutMs);
}

void Database::send(const char* sql, const std::vector<QByteArray>& params)
{
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    if (m_stalled)
        throw journal::Error(QStringLiteral("Der Server antwortet nicht mehr"));
    m_sent = PQsendQueryParams(m_connection, sql, static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0) != 0;
}

Database::Result Database::receive(int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = m_statementMs;
    PGresult* result = m_sent ? awaitResult(timeoutMs) : nullptr;
    m_sent = false;
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    if (m_stalled)
        throw journal::Error(
            QStringLiteral("Der Server hat %1 s lang nicht geantwortet").arg(timeoutMs / 1000));
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    m_lastState = QByteArray(state ? state : "");
    const bool transient = isBroken() || isTransient(state);
    const QString reason =
        statementFailure(isBroken() && !state ? "08000" : state,
                         result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection));
    PQclear(result);
    throw journal::Error(reason, !transient);
}

PGresult* Database::awaitResult(int timeoutMs)
{
    // A server that keeps the connection but answers nothing (a stalled network, a stuck
    // process or disk) would hold the operator's window for good: past the deadline it counts
    // as away, and this connection is not used again.
    QDeadlineTimer deadline(timeoutMs);
    while (PQisBusy(m_connection)) {
        pollfd ready{PQsocket(m_connection), POLLIN, 0};
        const auto left = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
        const int polled = ::poll(&ready, 1, left);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            m_stalled = true;
            return nullptr;
        }
        if (polled < 0 || !PQconsumeInput(m_connection))
            return nullptr;
    }
    PGresult* first = PQgetResult(m_connection);
    while (PGresult* more = PQgetResult(m_connection))
        PQclear(more);
    return first;
}

void Database::command(const char* sql, const std::vector<QByteArray>& params)
{
    exec(sql, params);
}

namespace
{

// Rolls back unless committed, also on the way out of an error, and never waits on a
// connection that stopped answering.
class Transaction
{
public:
    explicit Transaction(PGconn*, const std::function<void(const char*)>& run) : m_run(run)
    {
        run("BEGIN");
    }
    ~Transaction()
    {
        if (m_done)
            return;
        try {
            m_run("ROLLBACK");
        } catch (const journal::Error&) {
            // A connection that is gone takes its transaction with it.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit(const std::function<void(const char*)>& run)
    {
        m_done = true;
        run("COMMIT");
    }
    void rollBack()
    {
        if (std::exchange(m_done, true))
            return;
        try {
            m_run("ROLLBACK");
        } catch (const journal::Error&) {
        }
    }

private:
    std::function<void(const char*)> m_run;
    bool m_done = false;
};

} // namespace

int Database::commandSet()
{
    const Result set = exec("SELECT max(version) FROM sprechkladde_command_set");
    return set.rows() == 1 ? static_cast<int>(set.number(0, 0)) : 0;
}

void Database::checkCommandSet(const QString& database, int found)
{
    if (found > journal::kCommandSetVersion)
        throw journal::Error(
            QStringLiteral("Am gemeinsamen Einsatz in der Datenbank „%1“ arbeitet ein Platz mit "
                           "einer neueren Version von Sprechkladde (Befehlssatz %2, dieser Platz "
                           "kennt Befehlssatz %3). Bitte aktualisieren Sie Sprechkladde an "
                           "diesem Platz und starten Sie es neu")
                .arg(database)
                .arg(found)
                .arg(journal::kCommandSetVersion),
            true);
}

void Database::writeCommandSet()
{
    // The server takes what this program reads, and nothing else.
    command("DELETE FROM sprechkladde_kind");
    for (const journal::ValueShape& shape : journal::valueShapes()) {
        const bool any = shape.count == journal::ValueShape::kAnyCount;
        command("INSERT INTO sprechkladde_kind (kind, value_count, max_count)"
                " VALUES ($1, nullif($2, '')::integer, nullif($3, '')::integer)",
                {QByteArray::number(shape.kind),
                 any ? QByteArray() : QByteArray::number(shape.count),
                 any ? QByteArray() : QByteArray::number(shape.mostValues())});
        const auto positions = std::max<std::size_t>(
            shape.allowed.size(),
            shape.notEmpty.empty()
                ? 0
                : static_cast<std::size_t>(
                      *std::max_element(shape.notEmpty.begin(), shape.notEmpty.end()) + 1));
        for (std::size_t position = 0; position < positions; ++position) {
            const bool limited =
                position < shape.allowed.size() && !shape.allowed[position].isEmpty();
            const bool notEmpty = std::find(shape.notEmpty.begin(), shape.notEmpty.end(),
                                            static_cast<int>(position)) != shape.notEmpty.end();
            if (!limited && !notEmpty)
                continue;
            std::vector<QByteArray> allowed;
            if (limited) {
                for (const QString& text : shape.allowed[position])
                    allowed.push_back(text.toUtf8());
            }
            command("INSERT INTO sprechkladde_kind_value (kind, position, allowed, not_empty)"
                    " VALUES ($1, $2, nullif($3, '')::text[], $4)",
                    {QByteArray::number(shape.kind), QByteArray::number(position),
                     limited ? arrayOf(allowed, true) : QByteArray(),
                     notEmpty ? QByteArray("true") : QByteArray("false")});
        }
    }
    command("UPDATE sprechkladde_command_set SET version = $1",
            {QByteArray::number(journal::kCommandSetVersion)});
}

void Database::writeFunctions()
{
    command(kFunctionPath);
    for (const char* sql : kFunctions)
        command(sql);
}

bool Database::hasLayout()
{
    // From the catalog's rows, which follow what other seats committed meanwhile; a lookup by
    // name may answer from what this session looked up before.
    return exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname ="
                " current_schema() AND tablename = 'sprechkladde_schema_version')")
               .text(0, 0) == QLatin1String("t");
}

int Database::schemaVersion()
{
    const Result version = exec("SELECT version FROM sprechkladde_schema_version");
    return version.rows() == 1 ? static_cast<int>(version.number(0, 0)) : 0;
}

void Database::prepare()
{
    const auto run = [this](const char* sql) { command(sql); };
    const QString database = QString::fromUtf8(PQdb(m_connection));
    m_lastState.clear();
    m_foundCommandSet = 0;
    // A seat whose role may only read and call the functions goes no further when the layout
    // is ours and current.
    if (hasLayout() && schemaVersion() == kSchemaVersion) {
        m_foundCommandSet = commandSet();
        checkCommandSet(database, m_foundCommandSet);
        if (m_foundCommandSet == journal::kCommandSetVersion)
            return;
    }
    Transaction transaction(m_connection, run);
    try {
        command(kSetUpLock);
        if (hasLayout())
            upgrade(database);
        else
            create(database);
        transaction.commit(run);
    } catch (const journal::Error&) {
        // The command set belongs to the layout: only who may write the layout raises it.
        if (m_lastState != "42501" || m_foundCommandSet < 1 ||
            m_foundCommandSet >= journal::kCommandSetVersion)
            throw;
        throw journal::Error(
            QStringLiteral("Der gemeinsame Einsatz in der Datenbank „%1“ ist für eine ältere "
                           "Version von Sprechkladde eingerichtet (Befehlssatz %2, dieser Platz "
                           "kennt Befehlssatz %3). Der Verwalter der Datenbank bringt ihn auf "
                           "den neuen Stand, indem er Sprechkladde in dieser Version einmal mit "
                           "der Anmeldung des Eigentümers der Datenbank startet; dann starten "
                           "Sie Sprechkladde an diesem Platz neu")
                .arg(database)
                .arg(m_foundCommandSet)
                .arg(journal::kCommandSetVersion),
            true);
    }
}

void Database::upgrade(const QString& database)
{
    const int found = schemaVersion();
    if (found > kSchemaVersion)
        throw journal::Error(
            QStringLiteral("Der gemeinsame Einsatz in der Datenbank „%1“ wurde von einer "
                           "neueren Version von Sprechkladde angelegt (Schema %2, diese "
                           "Version kennt Schema %3)")
                .arg(database)
                .arg(found)
                .arg(kSchemaVersion),
            true);
    if (found < 1 || kSchemaVersion - found > kUpgradeCount)
        throw journal::Error(
            QStringLiteral("Der gemeinsame Einsatz in der Datenbank „%1“ hat ein veraltetes "
                           "Schema (%2), das diese Version nicht übernehmen kann")
                .arg(database)
                .arg(found),
            true);
    if (found >= 2) {
        m_foundCommandSet = commandSet();
        checkCommandSet(database, m_foundCommandSet);
    }
    for (int v = found; v < kSchemaVersion; ++v) {
        for (const char* sql : kUpgrades[v - 1].statements)
            command(sql);
    }
    if (found < kSchemaVersion) {
        writeFunctions();
        command("UPDATE sprechkladde_schema_version SET version = $1",
                {QByteArray::number(kSchemaVersion)});
    }
    if (found < kSchemaVersion || commandSet() < journal::kCommandSetVersion)
        writeCommandSet();
}

void Database::create(const QString& database)
{
    const Result tables =
        exec("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
             " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
             " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
             " AND n.nspname NOT LIKE 'pg_toast%'");
    // Tables of someone else: writing ours beside them could harm what is there.
    if (tables.number(0, 0) > 0)
        throw journal::Error(QStringLiteral("Die Datenbank „%1“ enthält fremde Daten und keinen "
                                            "gemeinsamen Einsatz von Sprechkladde")
                                 .arg(database),
                             true);
    for (const char* sql : kCreate)
        command(sql);
    writeFunctions();
    writeCommandSet();
}

Database::Joined Database::join(const QString& seat, const QString& startDate,
                                const QString& startTime, const QByteArray& key)
{
    const Result row = exec("SELECT operation, ident, start_date, start_time, opened"
                            " FROM sprechkladde_join($1, $2, $3, $4)",
                            {seat.toUtf8(), startDate.toUtf8(), startTime.toUtf8(), key.toHex()});
    m_seat = seat;
    m_key = key;
    Joined joined;
    joined.operation = row.number(0, 0);
    joined.ident = row.text(0, 1);
    joined.startDate = row.text(0, 2);
    joined.startTime = row.text(0, 3);
    joined.opened = row.text(0, 4) == QLatin1String("t");
    return joined;
}

std::optional<qint64> Database::operationWith(const QString& ident)
{
    const Result row =
        exec("SELECT id FROM sprechkladde_operation WHERE ident::text = $1", {ident.toUtf8()});
    if (row.rows() != 1)
        return std::nullopt;
    return row.number(0, 0);
}

std::optional<bool> Database::isClosed(const QString& ident)
{
    const Result row = exec("SELECT closed_at IS NOT NULL FROM sprechkladde_operation"
                            " WHERE ident::text = $1",
                            {ident.toUtf8()});
    if (row.rows() != 1)
        return std::nullopt;
    return row.text(0, 0) == QLatin1String("t");
}

QByteArray Database::hashAt(qint64 operation, qint64 seq)
{
    const Result row =
        seq == 0 ? exec("SELECT sprechkladde_genesis(ident) FROM sprechkladde_operation"
                        " WHERE id = $1",
                        {QByteArray::number(operation)})
                 : exec("SELECT hash FROM sprechkladde_command WHERE operation = $1 AND seq = $2",
                        {QByteArray::number(operation), QByteArray::number(seq)});
    return row.rows() == 1 ? row.bytes(0, 0) : QByteArray();
}

namespace
{

// What the running hash covers of a command, after the hash before it.
void addLink(QCryptographicHash& hash, QByteArrayView seat, qint64 localId, int kind,
             QByteArrayView values)
{
    const char zero = '\0';
    char number[24];
    hash.addData(seat);
    hash.addData(QByteArrayView(&zero, 1));
    hash.addData(QByteArrayView(number, std::to_chars(number, std::end(number), localId).ptr));
    hash.addData(QByteArrayView(&zero, 1));
    hash.addData(QByteArrayView(number, std::to_chars(number, std::end(number), kind).ptr));
    hash.addData(QByteArrayView(&zero, 1));
    hash.addData(values);
}

} // namespace

QByteArray chainLink(const QByteArray& previous, const QString& seat, qint64 localId, int kind,
                     const QByteArray& values)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous);
    addLink(hash, seat.toUtf8(), localId, kind, values);
    return hash.result();
}

QByteArray proofOf(const QByteArray& key, const QString& seat, qint64 localId, int kind,
                   const QByteArray& values)
{
    QMessageAuthenticationCode proof(QCryptographicHash::Sha256, key);
    const char zero = '\0';
    proof.addData(seat.toUtf8());
    proof.addData(&zero, 1);
    proof.addData(QByteArray::number(localId));
    proof.addData(&zero, 1);
    proof.addData(QByteArray::number(kind));
    proof.addData(&zero, 1);
    proof.addData(values);
    return proof.result();
}

std::optional<std::vector<qint64>> Database::append(qint64 operation,
                                                    const std::vector<Pending>& commands)
{
    std::vector<QByteArray> ids;
    std::vector<QByteArray> kinds;
    std::vector<QByteArray> values;
    std::vector<QByteArray> proofs;
    for (const Pending& pending : commands) {
        const journal::EncodedCommand encoded = journal::encode(pending.command);
        ids.push_back(QByteArray::number(pending.localId));
        kinds.push_back(QByteArray::number(encoded.kind));
        values.push_back(journal::encodeValues(encoded.values).toUtf8());
        proofs.push_back(
            proofOf(m_key, m_seat, pending.localId, encoded.kind, values.back()).toHex());
    }
    try {
        const Result appended =
            exec("SELECT * FROM sprechkladde_append($1, $2, $3, $4, $5)",
                 {QByteArray::number(operation), arrayOf(ids, false), arrayOf(kinds, false),
                  arrayOf(values, true), arrayOf(proofs, false)});
        std::vector<qint64> fresh;
        for (int row = 0; row < appended.rows(); ++row)
            fresh.push_back(appended.number(row, 0));
        return fresh;
    } catch (const journal::Error&) {
        if (m_lastState == "SK005")
            return std::nullopt;
        throw;
    }
}

Database::Restored Database::restore(qint64 operation, const std::vector<Restorable>& commands)
{
    std::vector<QByteArray> seats;
    std::vector<QByteArray> ids;
    std::vector<QByteArray> kinds;
    std::vector<QByteArray> values;
    std::vector<QByteArray> proofs;
    for (const Restorable& c : commands) {
        seats.push_back(c.seat.toUtf8());
        ids.push_back(QByteArray::number(c.localId));
        kinds.push_back(QByteArray::number(c.kind));
        values.push_back(c.values.toUtf8());
        // The seat's own are proven anew: its key may have been reset since.
        const QByteArray proof =
            c.seat == m_seat ? proofOf(m_key, m_seat, c.localId, c.kind, values.back()) : c.proof;
        proofs.push_back(proof.isEmpty() ? QByteArray("NULL") : proof.toHex());
    }
    const Result row =
        exec("SELECT restored, array_to_string(withheld, ',')"
             " FROM sprechkladde_restore($1, $2, $3, $4, $5, $6)",
             {QByteArray::number(operation), arrayOf(seats, true), arrayOf(ids, false),
              arrayOf(kinds, false), arrayOf(values, true), arrayOf(proofs, false)});
    Restored restored;
    restored.count = static_cast<int>(row.number(0, 0));
    for (const QByteArray& place : row.raw(0, 1).split(',')) {
        if (!place.isEmpty())
            restored.withheld.push_back(commands[static_cast<std::size_t>(place.toInt() - 1)]);
    }
    return restored;
}

bool Database::holds(qint64 operation, int kind)
{
    return exec("SELECT 1 FROM sprechkladde_command WHERE operation = $1 AND kind = $2 LIMIT 1",
                {QByteArray::number(operation), QByteArray::number(kind)})
               .rows() == 1;
}

qint64 Database::lastSeq(qint64 operation)
{
    const Result row = exec("SELECT last_seq FROM sprechkladde_operation WHERE id = $1",
                            {QByteArray::number(operation)});
    return row.rows() == 1 ? row.number(0, 0) : 0;
}

std::vector<LoggedCommand> Database::fetch(qint64 operation, qint64 afterSeq, QByteArray chain)
{
    std::vector<LoggedCommand> commands;
    fetch(operation, afterSeq, std::move(chain), [&](std::vector<LoggedCommand>&& piece) {
        if (commands.empty())
            commands = std::move(piece);
        else
            std::move(piece.begin(), piece.end(), std::back_inserter(commands));
    });
    return commands;
}

void Database::fetch(qint64 operation, qint64 afterSeq, QByteArray chain,
                     const std::function<void(std::vector<LoggedCommand>&&)>& piece)
{
    QSet<QString> seats;
    QString seat;
    QByteArray seatBytes;
    QCryptographicHash link(QCryptographicHash::Sha256);
    const auto read = [&](const Result& rows) {
        std::vector<LoggedCommand> commands;
        commands.reserve(static_cast<std::size_t>(rows.rows()));
        for (int row = 0; row < rows.rows(); ++row) {
            LoggedCommand logged;
            logged.seq = rows.number(row, 0);
            // One seat's name once, not once a command; most commands follow one of the same
            // seat.
            const QByteArrayView seatName = rows.view(row, 1);
            if (seat.isNull() || seatName != QByteArrayView(seatBytes)) {
                seatBytes = seatName.toByteArray();
                seat = QString::fromUtf8(seatName);
                auto known = seats.constFind(seat);
                if (known == seats.constEnd())
                    known = seats.insert(seat);
                seat = *known;
            }
            logged.seat = seat;
            logged.localId = rows.number(row, 2);
            logged.kind = static_cast<int>(rows.number(row, 3));
            logged.oversized = rows.isNull(row, 4);
            logged.hash = rows.bytes(row, 5);
            logged.proof = rows.bytes(row, 6);
            logged.accepted = rows.text(row, 7);
            if (!logged.oversized) {
                logged.values = rows.raw(row, 4);
                // Any change to the log after the fact shows: the hash would not follow. The
                // seat's name as the server sent it is the UTF-8 the hash covers.
                bool follows = true;
                if (!chain.isNull()) {
                    link.reset();
                    link.addData(chain);
                    addLink(link, seatName, logged.localId, logged.kind, logged.values);
                    follows = link.resultView() == QByteArrayView(logged.hash);
                }
                if (!follows)
                    throw journal::Error(
                        QStringLiteral("Der Eintrag an Stelle %1 des gemeinsamen Einsatzes wurde "
                                       "auf dem Server nachträglich verändert")
                            .arg(logged.seq),
                        true);
            }
            chain = logged.hash;
            afterSeq = logged.seq;
            commands.push_back(std::move(logged));
        }
        if (!commands.empty())
            piece(std::move(commands));
    };
    // Values too long to be anything this program sent are not even fetched.
    const QByteArray select = "SELECT seq, seat, local_id, kind,"
                              " CASE WHEN octet_length(vals) <= $3 THEN vals END, hash, mac,"
                              " to_char(accepted_at AT TIME ZONE 'UTC',"
                              " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
                              " FROM sprechkladde_command"
                              " WHERE operation = $1 AND seq > $2 ORDER BY seq";
    // Most reads are the few commands since the last one: one statement.
    const Result first =
        exec((select + " LIMIT $4").constData(),
             {QByteArray::number(operation), QByteArray::number(afterSeq),
              QByteArray::number(kMaxValuesLength), QByteArray::number(kFetchChunk)},
             fetchMs());
    read(first);
    if (first.rows() < kFetchChunk)
        return;
    // A long log through a cursor: one pass over the table on the server, and a chunk at a
    // time here, so that the server's answer is never held whole beside the commands.
    const auto run = [this](const char* sql) { command(sql); };
    Transaction transaction(m_connection, run);
    command(("DECLARE sprechkladde_log NO SCROLL CURSOR FOR " + select).constData(),
            {QByteArray::number(operation), QByteArray::number(afterSeq),
             QByteArray::number(kMaxValuesLength)});
    const QByteArray next = "FETCH " + QByteArray::number(kFetchChunk) + " FROM sprechkladde_log";
    send(next.constData(), {});
    for (bool more = true; more;) {
        const Result rows = receive(fetchMs());
        more = rows.rows() == kFetchChunk;
        // The server reads the next chunk while this one is checked and taken.
        if (more)
            send(next.constData(), {});
        read(rows);
    }
    transaction.commit(run);
}

bool Database::leave(qint64 operation)
{
    return exec("SELECT sprechkladde_leave($1)", {QByteArray::number(operation)}).text(0, 0) ==
           QLatin1String("t");
}

void Database::listen()
{
    command("LISTEN sprechkladde");
}

bool Database::takeNotifications(bool read)
{
    if (read && (!PQconsumeInput(m_connection) || isBroken()))
        fail(QStringLiteral("erreicht werden"));
    bool any = false;
    while (PGnotify* notify = PQnotifies(m_connection)) {
        any = true;
        PQfreemem(notify);
    }
    return any;
}

} // namespace shared
