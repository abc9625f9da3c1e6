-- The vault database of the vault client stand-in (SQLite).
-- Folder paths are below the vault root: "\" for the root, "\A\B\" below it.
-- Texts are UTF-8; times are ISO 8601 UTC texts.

CREATE TABLE IF NOT EXISTS VaultInfo(
    Name TEXT PRIMARY KEY,          -- 'ApiMajor', 'ApiMinor' (the client's API version), 'VaultName', 'SchemaVersion'
    Value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS Users(
    UserID INTEGER PRIMARY KEY,
    Login TEXT NOT NULL UNIQUE COLLATE NOCASE,
    FullName TEXT NOT NULL DEFAULT '',
    Email TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS Folders(
    FolderID INTEGER PRIMARY KEY,
    ParentFolderID INTEGER,         -- NULL for the root
    Name TEXT NOT NULL,
    Path TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS FoldersByParent ON Folders(ParentFolderID);

CREATE TABLE IF NOT EXISTS Workflows(
    WorkflowID INTEGER PRIMARY KEY,
    Name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS WorkflowStates(
    StateID INTEGER PRIMARY KEY,
    WorkflowID INTEGER NOT NULL REFERENCES Workflows(WorkflowID),
    Name TEXT NOT NULL,
    Position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS StatesByWorkflow ON WorkflowStates(WorkflowID, Position);

-- A document lives in its home folder (FolderID) and may be shared into more
-- folders (DocumentsInFolders holds every folder, the home folder included).
CREATE TABLE IF NOT EXISTS Documents(
    DocumentID INTEGER PRIMARY KEY,
    Name TEXT NOT NULL,
    FolderID INTEGER NOT NULL REFERENCES Folders(FolderID),
    LatestVersion INTEGER NOT NULL DEFAULT 0,
    StateID INTEGER,                -- workflow state, NULL when none
    Revision TEXT NOT NULL DEFAULT '',   -- current revision text
    Deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DocumentsByFolder ON Documents(FolderID, Name);
CREATE INDEX IF NOT EXISTS DocumentsByName ON Documents(Name COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS DocumentsInFolders(
    DocumentID INTEGER NOT NULL,
    FolderID INTEGER NOT NULL,
    PRIMARY KEY(DocumentID, FolderID)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS DocumentsInFoldersByFolder ON DocumentsInFolders(FolderID, DocumentID);

-- One row per version. ArchiveFile is the file name in the vault's archive
-- folder; LastSavedWith the CAD release that last saved the version.
CREATE TABLE IF NOT EXISTS Versions(
    DocumentID INTEGER NOT NULL,
    Version INTEGER NOT NULL,
    Comment TEXT NOT NULL DEFAULT '',
    Size INTEGER NOT NULL DEFAULT 0,
    LastSavedWith TEXT NOT NULL DEFAULT '',
    ArchiveFile TEXT NOT NULL,
    CheckedInBy INTEGER,            -- UserID
    CheckedInAt TEXT NOT NULL DEFAULT '',
    Replaced INTEGER NOT NULL DEFAULT 0,  -- times the archive file was replaced
    PRIMARY KEY(DocumentID, Version)
) WITHOUT ROWID;

-- Archive files not written yet (generated vaults): the file is written
-- from Content when the version is first fetched, then the row goes.
CREATE TABLE IF NOT EXISTS ArchivePending(
    DocumentID INTEGER NOT NULL,
    Version INTEGER NOT NULL,
    Content TEXT NOT NULL,
    PRIMARY KEY(DocumentID, Version)
) WITHOUT ROWID;

-- References between versions: (DocumentID, Version) uses (RefDocumentID,
-- RefVersion) through the folder RefFolderID.
CREATE TABLE IF NOT EXISTS XRefs(
    DocumentID INTEGER NOT NULL,
    Version INTEGER NOT NULL,
    RefDocumentID INTEGER NOT NULL,
    RefFolderID INTEGER NOT NULL,
    RefVersion INTEGER NOT NULL,
    PRIMARY KEY(DocumentID, Version, RefDocumentID, RefFolderID)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS XRefsByRef ON XRefs(RefDocumentID, RefVersion);

-- Revision tags: a tag names one version of a document.
CREATE TABLE IF NOT EXISTS RevisionTags(
    DocumentID INTEGER NOT NULL,
    Tag TEXT NOT NULL,
    Version INTEGER NOT NULL,
    Comment TEXT NOT NULL DEFAULT '',
    Created TEXT NOT NULL DEFAULT '',
    PRIMARY KEY(DocumentID, Tag)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS RevisionTagsByVersion ON RevisionTags(DocumentID, Version);

-- The check-out of a document: one row at most per document, so of two
-- stations checking out at once exactly one inserts its row.
CREATE TABLE IF NOT EXISTS Locks(
    DocumentID INTEGER PRIMARY KEY,
    UserID INTEGER NOT NULL,
    Computer TEXT NOT NULL,
    FolderID INTEGER NOT NULL,
    LocalPath TEXT NOT NULL,
    Created TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS LocksByUser ON Locks(UserID, Computer);

-- What each local view (one per user and computer) holds: the version of a
-- document fetched into a folder.
CREATE TABLE IF NOT EXISTS LocalCopies(
    ViewID TEXT NOT NULL,           -- "<computer>|<login>"
    DocumentID INTEGER NOT NULL,
    FolderID INTEGER NOT NULL,
    Version INTEGER NOT NULL,
    PRIMARY KEY(ViewID, DocumentID, FolderID)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS Variables(
    VariableID INTEGER PRIMARY KEY,
    Name TEXT NOT NULL UNIQUE COLLATE NOCASE
);

-- Variable values of a document version (a search reads the latest version's).
CREATE TABLE IF NOT EXISTS VariableValues(
    DocumentID INTEGER NOT NULL,
    Version INTEGER NOT NULL,
    VariableID INTEGER NOT NULL,
    Value TEXT NOT NULL DEFAULT '',
    PRIMARY KEY(DocumentID, VariableID, Version)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS VariableValuesByVariable ON VariableValues(VariableID, Value);

CREATE TABLE IF NOT EXISTS Dictionaries(
    DictionaryID INTEGER PRIMARY KEY,
    Name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS DictionaryValues(
    DictionaryID INTEGER NOT NULL,
    Key TEXT NOT NULL,
    Value TEXT NOT NULL,
    PRIMARY KEY(DictionaryID, Key)
) WITHOUT ROWID;

-- Notifications queued for vault users.
CREATE TABLE IF NOT EXISTS Notifications(
    NotificationID INTEGER PRIMARY KEY,
    UserID INTEGER NOT NULL,
    Product TEXT NOT NULL DEFAULT '',
    EventText TEXT NOT NULL DEFAULT '',
    WorkInstruction TEXT NOT NULL DEFAULT '',
    Computer TEXT NOT NULL DEFAULT '',
    UserName TEXT NOT NULL DEFAULT '',
    Code INTEGER NOT NULL DEFAULT 0,
    Detail TEXT NOT NULL DEFAULT '',
    Created TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS NotificationsByUser ON Notifications(UserID);

-- Log rows of upgrade runs saved into the vault database.
CREATE TABLE IF NOT EXISTS TRVTLogRows(
    RowID INTEGER PRIMARY KEY,
    LogName TEXT NOT NULL DEFAULT '',
    Prefix TEXT NOT NULL DEFAULT '',
    Suffix TEXT NOT NULL DEFAULT '',
    Col1 INTEGER, Col2 INTEGER, Col2Text TEXT, Col3 INTEGER, Col3Text TEXT, Col4 TEXT,
    Col5 INTEGER, Col6 INTEGER, Col7 TEXT, Col8 INTEGER, Col9 TEXT, Col10 INTEGER, Col11 TEXT,
    Status INTEGER,
    Saved TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS TRVTLogRowsByLog ON TRVTLogRows(LogName);

-- Fault injection for tests: the next Remaining calls of Operation on
-- DocumentID (0: any document) fail with HResult. Operation names are those
-- of the journal ('Login', 'LockFile', 'GetFileCopy', 'CheckIn', 'UndoCheckOut',
-- 'Prepare', 'Replace', 'IncreaseRevision', ...). For 'Prepare' an HResult of
-- 1 makes the prepare decline instead of fail; any HResult for 'CheckInCrash'
-- ends the process just before the check-in commits. Remaining -1: every call.
CREATE TABLE IF NOT EXISTS Faults(
    DocumentID INTEGER NOT NULL,
    Operation TEXT NOT NULL,
    HResult INTEGER NOT NULL,
    Remaining INTEGER NOT NULL,
    PRIMARY KEY(DocumentID, Operation)
) WITHOUT ROWID;

-- Journal of the calls the vault client served, readable by tests.
CREATE TABLE IF NOT EXISTS Journal(
    EntryID INTEGER PRIMARY KEY,
    Time TEXT NOT NULL DEFAULT '',
    ProcessID INTEGER NOT NULL DEFAULT 0,
    Computer TEXT NOT NULL DEFAULT '',
    Login TEXT NOT NULL DEFAULT '',
    Operation TEXT NOT NULL,
    DocumentID INTEGER NOT NULL DEFAULT 0,
    FolderID INTEGER NOT NULL DEFAULT 0,
    Version INTEGER NOT NULL DEFAULT 0,
    HResult INTEGER NOT NULL DEFAULT 0,
    Detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS JournalByOperation ON Journal(Operation, DocumentID);

INSERT OR IGNORE INTO VaultInfo(Name, Value) VALUES('SchemaVersion', '1');
INSERT OR IGNORE INTO VaultInfo(Name, Value) VALUES('ApiMajor', '9');
INSERT OR IGNORE INTO VaultInfo(Name, Value) VALUES('ApiMinor', '0');
INSERT OR IGNORE INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(1, NULL, '', '\');
