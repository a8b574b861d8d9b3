-- The object database's two tables; the engine's SQL store creates none.
CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);
CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);
