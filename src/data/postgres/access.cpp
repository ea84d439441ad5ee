/*
 * Builds and runs the SQL that lets a PostgreSQL server itself decide what an employee may write.
 * The database's name gives the role names; installAccessRules() collects the statements for
 * roles, functions, triggers, ownership and grants in one list and runs it in one transaction. The
 * order of that list matters, because later statements use roles and functions made by earlier
 * ones and narrow the broad grants before them. On the server, triggers compare the level of the
 * session's login with the level a change needs, while functions running with their owner's rights
 * manage employee roles and count refused logins.
 */
#include "access.h"

#include "connection.h"
#include "dialect.h"
#include "data/access.h"
#include "data/engine_error.h"
#include "data/schema.h"

#include <libpq-fe.h>

#include <memory>

namespace caselore::pg {

namespace {

// A text as a literal of the server's SQL, whatever standard_conforming_strings says.
QString literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // Doubled quotes are read alike under both settings, a backslash is not. A text holding one
    // therefore takes the E'' form with the backslash doubled too: a'b\c becomes E'a''b\\c'.
    if (quoted.contains(QLatin1Char('\\')))
        return QStringLiteral("E'") + quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")) + QLatin1Char('\'');
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An identifier exactly as written (no change of case).
QString ident(const QString &name)
{
    // The server folds unquoted names to lower case, so even a plain name gets its quotes. A quote
    // inside is doubled: a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The first column of the first row. No row and an SQL NULL both come back empty. A statement that
// returns no result set, such as a CREATE, counts as a failure here.
QString textOf(Connection &c, const QString &sql)
{
    // PQgetvalue() points into the result, so fromUtf8() has to copy the text while r still owns
    // it. PQclear then runs on each way out, exceptions included.
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.handle(), sql.toUtf8().constData()), &PQclear);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throwResult(r.get(), c.handle(), sql.left(200));
    return PQntuples(r.get()) > 0 ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) : QString();
}

// CREATE ROLE has no IF NOT EXISTS, hence the DO block. A role that is there already keeps its
// attributes, since `options` is applied to a new one only. `options` goes in unquoted and has to
// be SQL keywords.
QString ensureRole(const QString &name, const QString &options)
{
    return QStringLiteral("DO $r$ BEGIN IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = %1) THEN "
                          "CREATE ROLE %2 %3; END IF; END $r$")
        .arg(literal(name), ident(name), options);
}

// The settings an employee changes in his own Features row, each gated by the
// same-named value of the level table.
const char *const Settings[] = {"pictures",     "search_view",  "dofuzzy",     "search_case",  "problem_req",
                                "solution_req", "lprob_types", "escalation", "pause_interval", "startupscreen"};

// The functions and triggers of the main schema `s` (quoted, with a dot) that decide
// from the caller's level what he may write.
QStringList levelRules(const AccessRoles &r, const QString &s)
{
    // The SQL functions are listed in order of dependence, because the server normally checks such
    // a body when it is created: the caller's login before his level, caselore_feature_level
    // before its users. Each separate arg() call fills the lowest numbered place still open. With
    // the prefix `shop.` the first function compares 5 characters and reads on from the 6th, so
    // session user `shop.anna` gives `anna`.
    QStringList out;
    // With pg_temp last, a temporary table of the session cannot take the place of a catalogue
    // table. In return, the program's own tables and citext have to be written with their schema
    // in the bodies.
    const QString fixedPath = QStringLiteral("SET search_path = pg_catalog, pg_temp");
    // The login behind the session's role; null for a role that is no employee's.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_caller_login() RETURNS public.citext LANGUAGE sql STABLE %2 AS "
                          "$f$ SELECT CASE WHEN left(session_user::text, %3) = %4 "
                          "THEN substr(session_user::text, %5)::public.citext END $f$")
               .arg(s, fixedPath)
               .arg(r.employeePrefix.size())
               .arg(literal(r.employeePrefix))
               .arg(r.employeePrefix.size() + 1);
    // The caller's level: 99 for the administrative roles (members of the owner), the
    // employee's Level, -1 for a role that is no employee's (the pre-login role).
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_caller_level() RETURNS integer LANGUAGE sql STABLE %2 AS "
                          "$f$ SELECT CASE WHEN pg_has_role(session_user, %3, 'MEMBER') THEN 99 "
                          "ELSE coalesce((SELECT e.level::integer FROM %1employees e "
                          "WHERE e.login = %1caselore_caller_login() ORDER BY e.rowid LIMIT 1), -1) END $f$")
               .arg(s, fixedPath, literal(r.owner));
    // A value of the level table's first row; an empty table or value means 0.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_feature_level(feature text) RETURNS integer LANGUAGE sql "
                          "STABLE %2 AS $f$ SELECT coalesce((SELECT (to_jsonb(l) ->> lower(feature))::integer "
                          "FROM %1level l ORDER BY l.rowid LIMIT 1), 0) $f$")
               .arg(s, fixedPath);
    // A changed setting asks for the level table's value of the same name, an unchanged one for 0,
    // and the highest wins: changing pictures (value 3) and dofuzzy (value 5) together needs 5. IS
    // DISTINCT FROM also gives a plain true or false for nulls. The names serve as JSON keys and
    // have to match the column names in lower case; a features column missing from Settings adds
    // nothing to the level needed.
    QStringList settingLevels;
    for (const char *name : Settings)
        settingLevels << QStringLiteral("CASE WHEN o -> '%1' IS DISTINCT FROM n -> '%1' THEN %2caselore_feature_level('%1') "
                                        "ELSE 0 END")
                             .arg(QLatin1String(name), s);
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_settings_level(o jsonb, n jsonb) RETURNS integer "
                          "LANGUAGE sql STABLE %2 AS $f$ SELECT greatest(0, %3) $f$")
               .arg(s, fixedPath, settingLevels.join(QStringLiteral(", ")));
    // The settings of an employee without a Features row: the fields' defaults, and the
    // start-up window the program opens for him then.
    QStringList withoutRow;
    // Keys are in lower case to meet those to_jsonb() makes from a features row. jsonb tells the
    // number 1 from the string "1", so it matters to the later comparison that StartupScreen is a
    // text and the others are numbers. Features has to be among the table definitions, as the
    // result is used directly.
    for (const FieldDef &f : findTableDef(QStringLiteral("Features"))->fields)
        if (f.name.compare(QLatin1String("Login"), Qt::CaseInsensitive) != 0)
            withoutRow << QStringLiteral("'%1', %2").arg(f.name.toLower(),
                                                         f.name == QLatin1String("StartupScreen") ? QStringLiteral("'Log'::text")
                                                                                                  : QString::number(f.defaultValue.toInt()));
    // The defaults become constants in the function's body, so a default changed in the table
    // definition reaches the server when the rules are installed again.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_settings_without_row() RETURNS jsonb LANGUAGE sql "
                          "IMMUTABLE %2 AS $f$ SELECT jsonb_build_object(%3) $f$")
               .arg(s, fixedPath, withoutRow.join(QStringLiteral(", ")));
    // Keywords: one's own (owner = his login) are his; the shared ones ("General") need
    // the default settings' level 9; another employee's need the employee setup's.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_keyword_level(owner public.citext) RETURNS integer "
                          "LANGUAGE sql STABLE %2 AS $f$ SELECT CASE WHEN owner IS NOT NULL "
                          "AND owner = %1caselore_caller_login() THEN 0 WHEN upper(owner::text) = 'GENERAL' THEN 9 "
                          "ELSE %1caselore_feature_level('employee') END $f$")
               .arg(s, fixedPath);
    // A level below 0 is refused even where `need` stays 0. A level 5 employee deleting a category
    // while the level table's category value is 7 gets error 42501, which ends the statement. An
    // updated keyword is checked for its old and its new owner, so it can be neither taken from a
    // colleague nor handed to him without the right. A DELETE returns OLD because NEW is null
    // there, and a BEFORE trigger that returns null silently skips the row.
    out << QStringLiteral(R"(CREATE OR REPLACE FUNCTION %1caselore_guard() RETURNS trigger LANGUAGE plpgsql %2 AS $f$
DECLARE
    lvl integer := %1caselore_caller_level();
    me public.citext := %1caselore_caller_login();
    need integer := 0;
BEGIN
    IF lvl < 99 THEN
        IF TG_TABLE_NAME = 'employees' THEN
            need := %1caselore_feature_level('employee');
        ELSIF TG_TABLE_NAME IN ('level', 'default features', 'prelogoptions') THEN
            need := 9;
        ELSIF TG_TABLE_NAME IN ('clients', 'category') THEN
            need := %1caselore_feature_level('category');
            -- the location's incident counter is every employee's to count on
            IF TG_TABLE_NAME = 'category' AND TG_OP = 'UPDATE'
               AND to_jsonb(NEW) - 'incedentnumber' = to_jsonb(OLD) - 'incedentnumber' THEN
                need := 0;
            END IF;
        ELSIF TG_TABLE_NAME = 'search' THEN
            IF TG_OP <> 'INSERT' THEN need := %1caselore_keyword_level(OLD.auth_name); END IF;
            IF TG_OP <> 'DELETE' THEN need := greatest(need, %1caselore_keyword_level(NEW.auth_name)); END IF;
        ELSIF TG_TABLE_NAME = 'problem types' THEN
            need := 9;
            IF TG_OP = 'INSERT' AND EXISTS (SELECT 1 FROM %1features f WHERE f.login = me AND f.lprob_types <> 0) THEN
                need := 0;
            END IF;
        ELSIF TG_TABLE_NAME = 'features' THEN
            IF me IS NOT NULL AND (TG_OP = 'INSERT' OR OLD.login = me) AND (TG_OP = 'DELETE' OR NEW.login = me) THEN
                -- Without a row he runs with the fields' defaults: a new row of his own may
                -- differ from them, and removing his row may go back to them, only where
                -- his level allows each setting, as a change of the row does.
                IF TG_OP = 'UPDATE' THEN
                    need := %1caselore_settings_level(to_jsonb(OLD), to_jsonb(NEW));
                ELSIF TG_OP = 'INSERT' THEN
                    need := %1caselore_settings_level(%1caselore_settings_without_row(), to_jsonb(NEW));
                ELSE
                    need := %1caselore_settings_level(to_jsonb(OLD), %1caselore_settings_without_row());
                END IF;
            ELSE
                need := %1caselore_feature_level('employee');
            END IF;
        END IF;
        IF lvl < 0 OR lvl < need THEN
            RAISE EXCEPTION 'permission denied: % of level % may not change % (level % needed)',
                session_user, greatest(lvl, 0), TG_TABLE_NAME, need USING ERRCODE = '42501';
        END IF;
    END IF;
    IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;
    RETURN NEW;
END $f$)")
               .arg(s, fixedPath);
    // These names have to agree with the ones caselore_guard() compares with TG_TABLE_NAME; a
    // branch there has no effect for a table without the trigger. The DROP lets the installation
    // be repeated, since CREATE TRIGGER fails on an existing name.
    for (const char *table : {"employees", "level", "default features", "prelogoptions", "clients", "category", "search",
                              "problem types", "features"}) {
        const QString t = s + quoteName(QLatin1String(table));
        out << QStringLiteral("DROP TRIGGER IF EXISTS caselore_guard ON %1").arg(t);
        out << QStringLiteral("CREATE TRIGGER caselore_guard BEFORE INSERT OR UPDATE OR DELETE ON %1 "
                              "FOR EACH ROW EXECUTE FUNCTION %2caselore_guard()")
                   .arg(t, s);
    }
    return out;
}

// The functions employee administration changes roles through. They run as the roles
// role, which alone may create roles, and touch only employee roles of this
// installation: a name is made from the login here, never taken from the caller.
QStringList roleFunctions(const AccessRoles &r, const QString &s)
{
    // SECURITY DEFINER changes current_user but not session_user, so the checks of the caller look
    // at session_user. With the prefix `shop.`, the logins `Anna` and `ANNA` both give the role
    // `shop.anna`.
    QStringList out;
    // Ends with the opening $f$, so a body put after it has to bring the closing one.
    const QString head = QStringLiteral("LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$ ");
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_login_role(login text) RETURNS text LANGUAGE sql "
                          "IMMUTABLE AS $f$ SELECT %2 || lower(login) $f$")
               .arg(s, literal(r.employeePrefix));
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_may_set_up_employees() RETURNS boolean LANGUAGE sql STABLE "
                          "SET search_path = pg_catalog, pg_temp AS $f$ SELECT %1caselore_caller_level() >= 0 AND "
                          "%1caselore_caller_level() >= %1caselore_feature_level('employee') $f$")
               .arg(s);
    // Checks shared by every role function: the caller's right, the name, and for a
    // role that is there already that it is one of this installation's employees.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_employee_role(login text, must_be_new boolean, own_ok boolean) "
                          "RETURNS text %2"
                          "DECLARE role text := %1caselore_login_role(login); BEGIN "
                          "IF login IS NULL OR login = '' OR octet_length(role) > 63 THEN "
                          "RAISE EXCEPTION 'no usable login name: %', login USING ERRCODE = '22001'; END IF; "
                          "IF NOT (%1caselore_may_set_up_employees() OR (own_ok AND role = session_user::text)) THEN "
                          "RAISE EXCEPTION 'permission denied: % may not set up employees', session_user USING ERRCODE = '42501'; END IF; "
                          "IF EXISTS (SELECT FROM pg_roles WHERE rolname = role) THEN "
                          "IF must_be_new THEN "
                          "RAISE EXCEPTION 'the role for % exists already', login USING ERRCODE = '23505'; END IF; "
                          "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = role AND NOT rolsuper "
                          "AND pg_has_role(rolname, %3, 'MEMBER') AND NOT pg_has_role(rolname, %4, 'MEMBER')) THEN "
                          "RAISE EXCEPTION 'permission denied: % is no employee role', role USING ERRCODE = '42501'; END IF; "
                          "END IF; RETURN role; END $f$")
               .arg(s, head, literal(r.staff), literal(r.owner));
    // A null verifier passes and ends as PASSWORD NULL, because %L in format() writes null as the
    // bare word; the role then has no password. The dollar is escaped since it would otherwise
    // mean the end of the text. A SCRAM verifier does not depend on the role's name, so a password
    // survives caselore_rename_login().
    const QString checkVerifier = QStringLiteral(
        "IF verifier IS NOT NULL AND verifier !~ '^SCRAM-SHA-256\\$' THEN "
        "RAISE EXCEPTION 'a password reaches the server only as a SCRAM verifier' USING ERRCODE = '22023'; END IF; ");
    // Needs a variable `role` in the body it is put into. caselore_employee_role() also returns a
    // name that has no role yet, so setting a password, renaming and dropping each test for the
    // role themselves.
    const QString exists = QStringLiteral("EXISTS (SELECT FROM pg_roles WHERE rolname = role)");
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_create_login(login text, verifier text) RETURNS void %2"
                          "DECLARE role text := %1caselore_employee_role(login, true, false); BEGIN %3"
                          "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', role, verifier, %4); END $f$")
               .arg(s, head, checkVerifier, literal(r.staff));
    // An employee of a database from before the roles gets his role with a password.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_set_password(login text, verifier text) RETURNS void %2"
                          "DECLARE role text := %1caselore_employee_role(login, false, true); BEGIN %3"
                          "IF %5 THEN EXECUTE format('ALTER ROLE %I PASSWORD %L', role, verifier); "
                          "ELSIF EXISTS (SELECT FROM %1employees e WHERE e.login = caselore_set_password.login::public.citext) THEN "
                          "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', role, verifier, %4); "
                          "ELSE RAISE EXCEPTION 'no employee %', login USING ERRCODE = 'P0002'; END IF; END $f$")
               .arg(s, head, checkVerifier, literal(r.staff), exists);
    // A login without a role (from before the roles) has nothing to rename or drop.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_rename_login(old_login text, new_login text) RETURNS void %2"
                          "DECLARE role text := %1caselore_employee_role(old_login, false, false); "
                          "target text := %1caselore_login_role(new_login); BEGIN "
                          "IF role = target OR NOT %3 THEN RETURN; END IF; "
                          "PERFORM %1caselore_employee_role(new_login, true, false); "
                          "EXECUTE format('ALTER ROLE %I RENAME TO %I', role, target); END $f$")
               .arg(s, head, exists);
    // own_ok is false, so an employee without the right to set up employees cannot drop even his
    // own role; only caselore_set_password() passes it as true.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_drop_login(login text) RETURNS void %2"
                          "DECLARE role text := %1caselore_employee_role(login, false, false); BEGIN "
                          "IF %3 THEN EXECUTE format('DROP ROLE %I', role); END IF; END $f$")
               .arg(s, head, exists);
    return out;
}

// Refused logins per login name, in a table no workstation account may read or write:
// any account may count a refusal, only the login's own role may end the count.
QStringList refusalFunctions(const QString &s)
{
    // caselore_fold() has to be in the main schema before these functions are created, and
    // caselore_refusals needs a unique `login` for ON CONFLICT to work.
    QStringList out;
    const QString head = QStringLiteral("SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$ ");
    // Milliseconds by the server's clock at that moment; now() would stand still at the start of
    // the transaction.
    const QString now = QStringLiteral("(extract(epoch FROM clock_timestamp()) * 1000)::bigint");
    // Written as $1 because, inside an SQL function, a column called `login` takes precedence over
    // the argument, and the condition would compare the column with itself. Cutting to 64
    // characters bounds the key that is stored.
    const QString key = QStringLiteral("%1caselore_fold(left($1, 64))").arg(s);
    // max() over no rows still gives one row of nulls, which coalesce() turns into 0, 0, 0 for a
    // login without refusals. The wait is held between 0 and MaxLoginPauseMs, even if the clock
    // was set back after answer_at was stored.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_login_refusals(login text, OUT refusals integer, "
                          "OUT wait_ms bigint, OUT mark bigint) LANGUAGE sql STABLE %2"
                          "SELECT coalesce(max(r.refusals), 0)::integer, coalesce(max(least(greatest(r.answer_at - %3, 0), %4)), 0)::bigint, "
                          "coalesce(max(r.answer_at), 0)::bigint FROM %1caselore_refusals r WHERE r.login = %5 $f$")
               .arg(s, head, now)
               .arg(MaxLoginPauseMs)
               .arg(key);
    // Entries whose answer time lies more than 86400000 ms (one day) back go first, so such a
    // count starts again at 1. The pause doubles per refusal: the third finds refusals = 2, giving
    // the factor 2^(3-1) = 4 on FirstLoginPauseMs. From the seventh on the factor stays 64, and
    // MaxLoginPauseMs limits the result throughout. RETURNING sees the count already raised, hence
    // no + 1 there.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_login_refused(login text, OUT refusals integer, "
                          "OUT wait_ms bigint, OUT mark bigint) LANGUAGE sql VOLATILE %2"
                          "DELETE FROM %1caselore_refusals WHERE answer_at < %3 - 86400000; "
                          "INSERT INTO %1caselore_refusals AS r (login, refusals, answer_at) VALUES (%4, 1, %3 + %5) "
                          "ON CONFLICT (login) DO UPDATE SET refusals = r.refusals + 1, answer_at = %3 + "
                          "least(%6, %5 * power(2, least(r.refusals + 1, 7) - 1))::bigint "
                          "RETURNING r.refusals::integer, least(%6, %5 * power(2, least(r.refusals, 7) - 1))::bigint, r.answer_at::bigint $f$")
               .arg(s, head, now, key)
               .arg(FirstLoginPauseMs)
               .arg(MaxLoginPauseMs);
    // For a login other than the session's own this deletes nothing and raises no error.
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1caselore_login_accepted(login text) RETURNS void LANGUAGE sql "
                          "VOLATILE %2DELETE FROM %1caselore_refusals WHERE login = %3 "
                          "AND %1caselore_login_role($1) = session_user::text $f$")
               .arg(s, head, key);
    return out;
}

// ALTER, REVOKE and GRANT find a function by its name and input types, so OUT parameters are left
// out. The types have to agree with refusalFunctions().
const char *const RefusalFunctions[] = {"caselore_login_refusals(text)", "caselore_login_refused(text)",
                                        "caselore_login_accepted(text)"};

// The SECURITY DEFINER functions that have to run as the roles role; one missing here would stay
// with the owner. caselore_login_role and caselore_may_set_up_employees run with their caller's
// rights and need no entry.
const char *const RoleFunctions[] = {"caselore_employee_role(text, boolean, boolean)", "caselore_create_login(text, text)",
                                     "caselore_set_password(text, text)", "caselore_rename_login(text, text)",
                                     "caselore_drop_login(text)"};

} // namespace

// The database `shop` gives shop_owner, shop_staff, shop_roles, shop_prelogin and the prefix
// `shop.`. The values are assigned by position, so they have to follow the order of the members of
// AccessRoles. A base of the full 40 bytes makes a prefix of 41 and leaves 22 for a login;
// caselore_employee_role() refuses a longer one.
AccessRoles accessRoles(const QString &database)
{
    // Role names are at most 63 bytes: the database's part leaves room for a login.
    QByteArray base = database.toUtf8().left(40);
    // A character cut in two decodes to a replacement character and does not encode back to the
    // same bytes. If an é fills bytes 40 and 41, the cut keeps its first half, and one chop leaves
    // 39 clean bytes.
    while (!base.isEmpty() && QString::fromUtf8(base).toUtf8() != base) // not in the middle of a character
        base.chop(1);
    const QString b = QString::fromUtf8(base);
    return {b + QStringLiteral("_owner"), b + QStringLiteral("_staff"), b + QStringLiteral("_roles"),
            b + QStringLiteral("_prelogin"), b + QLatin1Char('.')};
}

// Can be run again: missing roles are added, functions replaced, triggers made anew and grants
// repeated. A grant on all tables covers those present at that moment, so tables added later need
// another run. The account has to be allowed to create roles and to change owners.
void installAccessRules(Connection &admin)
{
    // The main schema has to stay first, since the loop below recognises it by index 0.
    QStringList schemas{schemaForFile(QStringLiteral("infomatn.mdb"))};
    if (const QString archive = schemaForFile(QStringLiteral("OLDINFO.MDB")); admin.schemaExists(archive))
        schemas << archive;
    const AccessRoles r = accessRoles(textOf(admin, QStringLiteral("SELECT current_database()")));
    QStringList run;
    // Roles come before the grants that name them. The roles role needs the admin option on staff
    // to put new logins into it. An account that is no superuser can hand objects only to a role
    // it belongs to, hence its membership in the owner and the roles role. PUBLIC may connect to a
    // new database by default; after the REVOKE that right comes through staff or the pre-login
    // role.
    run << ensureRole(r.owner, QStringLiteral("NOLOGIN")) << ensureRole(r.staff, QStringLiteral("NOLOGIN"))
        << ensureRole(r.roles, QStringLiteral("NOLOGIN CREATEROLE")) << ensureRole(r.prelogin, QStringLiteral("LOGIN"))
        << QStringLiteral("GRANT %1 TO %2 WITH ADMIN OPTION").arg(ident(r.staff), ident(r.roles))
        // the administrative account acts as the owner (a superuser needs no grant)
        << QStringLiteral("DO $r$ BEGIN IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user) THEN "
                          "EXECUTE format('GRANT %I, %I TO %I', %1, %2, session_user); END IF; END $r$")
               .arg(literal(r.owner), literal(r.roles))
        << QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(ident(textOf(admin, QStringLiteral("SELECT current_database()"))))
        << QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2, %3")
               .arg(ident(textOf(admin, QStringLiteral("SELECT current_database()"))), ident(r.staff), ident(r.prelogin));
    for (int i = 0; i < schemas.size(); ++i) {
        const QString name = schemas[i];
        const QString s = quoteName(name) + QLatin1Char('.');
        const bool main = i == 0;
        if (main) {
            // Keep this order: the role functions call the level functions, and
            // caselore_login_accepted calls caselore_login_role.
            run << levelRules(r, s);
            run << roleFunctions(r, s);
            run << refusalFunctions(s);
        }
        // Every object of the schema belongs to the owner; the role functions to the
        // roles role, which may create roles and owns nothing else.
        run << QStringLiteral("ALTER SCHEMA %1 OWNER TO %2").arg(quoteName(name), ident(r.owner));
        run << QStringLiteral("DO $r$ DECLARE o record; BEGIN "
                              "FOR o IN SELECT c.oid::regclass AS t FROM pg_class c WHERE c.relnamespace = %1::regnamespace "
                              "AND c.relkind IN ('r', 'v', 'm', 'p', 'f') LOOP "
                              "EXECUTE format('ALTER TABLE %s OWNER TO %I', o.t, %2); END LOOP; "
                              "FOR o IN SELECT p.oid::regprocedure AS f FROM pg_proc p WHERE p.pronamespace = %1::regnamespace LOOP "
                              "EXECUTE format('ALTER FUNCTION %s OWNER TO %I', o.f, %2); END LOOP; END $r$")
                   .arg(literal(quoteName(name)), literal(r.owner));
        run << QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM PUBLIC").arg(quoteName(name));
        run << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3").arg(quoteName(name), ident(r.staff), ident(r.prelogin));
        run << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2, %3").arg(quoteName(name), ident(r.staff), ident(r.prelogin));
        // Covers all tables of the schema. In the main schema the caselore_guard triggers then
        // refuse by level, and the REVOKEs further down take out the catalogue and
        // caselore_refusals.
        run << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %1 TO %2").arg(quoteName(name), ident(r.staff));
        run << QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %2, %3").arg(quoteName(name), ident(r.staff), ident(r.prelogin));
        // The catalogue is the schema's own: only an upgrade, made administratively, changes it.
        run << QStringLiteral("DO $r$ DECLARE t text; BEGIN FOREACH t IN ARRAY ARRAY['caselore_fields', 'caselore_indexes', "
                              "'caselore_meta'] LOOP IF to_regclass(%1 || '.' || t) IS NOT NULL THEN "
                              "EXECUTE format('REVOKE INSERT, UPDATE, DELETE ON %s.%I FROM %I', %1, t, %2); END IF; END LOOP; END $r$")
                   .arg(literal(quoteName(name)), literal(r.staff));
        if (main) {
            // What a NO LOGIN search writes: its stored queries.
            run << QStringLiteral("GRANT INSERT, UPDATE ON %1caselore_queries TO %2").arg(s, ident(r.prelogin));
            for (const char *f : RoleFunctions) {
                // Has to follow the change of all functions to the owner above. PUBLIC may execute
                // a new function by default, so that right is withdrawn before staff receives it.
                // Staff may call all five, and caselore_employee_role() judges the caller.
                run << QStringLiteral("ALTER FUNCTION %1%2 OWNER TO %3").arg(s, QLatin1String(f), ident(r.roles));
                run << QStringLiteral("REVOKE ALL ON FUNCTION %1%2 FROM PUBLIC").arg(s, QLatin1String(f));
                run << QStringLiteral("GRANT EXECUTE ON FUNCTION %1%2 TO %3").arg(s, QLatin1String(f), ident(r.staff));
            }
            // Has to follow the grants on all tables, which include this one. The refusal
            // functions still reach the table because they run as the owner.
            run << QStringLiteral("REVOKE ALL ON %1caselore_refusals FROM %2, %3").arg(s, ident(r.staff), ident(r.prelogin));
            for (const char *f : RefusalFunctions) {
                run << QStringLiteral("REVOKE ALL ON FUNCTION %1%2 FROM PUBLIC").arg(s, QLatin1String(f));
                run << QStringLiteral("GRANT EXECUTE ON FUNCTION %1%2 TO %3, %4")
                           .arg(s, QLatin1String(f), ident(r.staff), ident(r.prelogin));
            }
            // Within the role functions, employees and level are read with the rights of the roles
            // role, which owns neither table. Without these grants the check of the caller would
            // itself fail for lack of permission.
            run << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quoteName(name), ident(r.roles));
            run << QStringLiteral("GRANT SELECT ON %1employees, %1level TO %2").arg(s, ident(r.roles));
        }
    }
    // PostgreSQL undoes CREATE ROLE, changes of owner and grants with the transaction, so a
    // failure halfway leaves the earlier roles and rights in force.
    admin.exec(QStringLiteral("BEGIN"));
    try {
        for (const QString &statement : run)
            admin.exec(statement);
        admin.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // PQexec() reports a failure in its result, which is dropped here, so a failing ROLLBACK
        // cannot displace the exception being passed on.
        PQclear(PQexec(admin.handle(), "ROLLBACK"));
        throw;
    }
}

bool isAdministrative(Connection &conn)
{
    const AccessRoles r = accessRoles(textOf(conn, QStringLiteral("SELECT current_database()")));
    // pg_has_role() raises an error for an unknown role name, so the EXISTS test stands before it
    // and a database without these roles answers false for an ordinary account. A boolean arrives
    // as the text t or f.
    return textOf(conn, QStringLiteral("SELECT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user) OR "
                                       "(EXISTS (SELECT FROM pg_roles WHERE rolname = %1) AND pg_has_role(session_user, %1, 'MEMBER'))")
                            .arg(literal(r.owner)))
        == QLatin1String("t");
}

// Computes the verifier on the client, so the password itself is not sent. An empty password gives
// an empty verifier, which setPreloginPassword() turns into NULL.
QString passwordVerifier(Connection &conn, const QString &role, const QString &password)
{
    if (password.isEmpty())
        return {};
    // Naming the method keeps libpq from using the server's password_encryption setting, which may
    // be another one; the role functions accept SCRAM-SHA-256 verifiers only.
    char *made = PQencryptPasswordConn(conn.handle(), password.toUtf8().constData(), role.toUtf8().constData(),
                                       "scram-sha-256");
    if (!made)
        throw EngineError(err::DiskOrNetwork, QString::fromUtf8(PQerrorMessage(conn.handle())).trimmed());
    // The text is copied before PQfreemem() releases the buffer, which belongs to the caller of
    // PQencryptPasswordConn().
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    return verifier;
}

void setPreloginPassword(Connection &admin, const QString &password)
{
    const AccessRoles r = accessRoles(textOf(admin, QStringLiteral("SELECT current_database()")));
    const QString verifier = passwordVerifier(admin, r.prelogin, password);
    // NULL has to stand unquoted, as a quoted one would be taken for a password. The role has to
    // exist already, so installAccessRules() comes first.
    admin.exec(QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                   .arg(ident(r.prelogin), verifier.isEmpty() ? QStringLiteral("NULL") : literal(verifier)));
}

void dropAccessRoles(Connection &admin, const QString &database)
{
    const AccessRoles r = accessRoles(database);
    // The server refuses to drop a role that still owns objects or holds grants, so the database
    // has to be gone or cleared first; its name is therefore a parameter. One refusal undoes the
    // whole DO block. left() compares the prefix literally, whereas an underscore in a LIKE
    // pattern would match any character.
    admin.exec(QStringLiteral("DO $r$ DECLARE n text; BEGIN "
                              "FOR n IN SELECT rolname FROM pg_roles WHERE left(rolname, %1) = %2 "
                              "OR rolname IN (%3, %4, %5, %6) LOOP EXECUTE format('DROP ROLE %I', n); END LOOP; END $r$")
                   .arg(r.employeePrefix.size())
                   .arg(literal(r.employeePrefix), literal(r.prelogin), literal(r.roles), literal(r.staff), literal(r.owner)));
}

} // namespace caselore::pg
