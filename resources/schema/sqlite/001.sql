-- The tables of an installation. Column sets follow the stored rows exactly;
-- the in-memory records cut texts to their capacities, so the columns
-- themselves carry no length limits.
CREATE TABLE TB_Config (
 PName TEXT NOT NULL PRIMARY KEY,
 PValue BLOB);

CREATE TABLE TB_Caller (
 Addr INTEGER NOT NULL UNIQUE CHECK (Addr BETWEEN 0 AND 65535),
 SName TEXT,
 WarningTone INTEGER NOT NULL DEFAULT 0,
 AlarmOut INTEGER NOT NULL DEFAULT 0,
 Colour INTEGER NOT NULL DEFAULT 0,
 LayerID INTEGER,
 ResID INTEGER NOT NULL DEFAULT 0,
 x INTEGER NOT NULL DEFAULT 0,
 y INTEGER NOT NULL DEFAULT 0,
 w INTEGER NOT NULL DEFAULT 0,
 h INTEGER NOT NULL DEFAULT 0);

CREATE TABLE TB_Layer (
 ID INTEGER NOT NULL PRIMARY KEY,
 LayerName TEXT,
 FileName TEXT,
 NodeLevel INTEGER NOT NULL DEFAULT 0,
 ParentID INTEGER NOT NULL DEFAULT 0,
 ResID INTEGER NOT NULL DEFAULT 0,
 x INTEGER NOT NULL DEFAULT 0,
 y INTEGER NOT NULL DEFAULT 0,
 w INTEGER NOT NULL DEFAULT 0,
 h INTEGER NOT NULL DEFAULT 0);

CREATE TABLE TB_Resource (
 ID INTEGER PRIMARY KEY AUTOINCREMENT,
 ResName TEXT,
 Width INTEGER NOT NULL DEFAULT 0,
 Height INTEGER NOT NULL DEFAULT 0,
 Image BLOB);

CREATE TABLE TB_ServiceType (
 KeyCode INTEGER NOT NULL,
 Type TEXT);

CREATE TABLE TB_LedMessage (
 ID INTEGER NOT NULL,
 DataType INTEGER NOT NULL DEFAULT 0,
 DisplayMode INTEGER NOT NULL DEFAULT 0,
 IntervalTime INTEGER NOT NULL DEFAULT 0,
 RetentionTime INTEGER NOT NULL DEFAULT 0,
 Color INTEGER NOT NULL DEFAULT 0,
 Content TEXT);

-- User names are unique without regard to letter case.
CREATE TABLE TB_Users (
 UName TEXT NOT NULL COLLATE NOCASE UNIQUE,
 UPass TEXT,
 JobNO TEXT,
 Gender INTEGER NOT NULL DEFAULT 0,
 Phone TEXT,
 Remark TEXT,
 Type INTEGER NOT NULL DEFAULT 2,
 CancelAddr INTEGER NOT NULL DEFAULT 0);

CREATE TABLE TB_Onduty (
 ID INTEGER PRIMARY KEY AUTOINCREMENT,
 UName TEXT,
 LayerID INTEGER NOT NULL DEFAULT 0,
 CallerAddr INTEGER NOT NULL DEFAULT 65535,
 STime INTEGER NOT NULL DEFAULT 0,
 ETime INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IX_Onduty_Layer ON TB_Onduty (LayerID);

CREATE TABLE TB_CallRecord (
 ID INTEGER PRIMARY KEY AUTOINCREMENT,
 CallDate INTEGER NOT NULL,
 CallTime INTEGER NOT NULL,
 Addr INTEGER NOT NULL,
 CallerName TEXT,
 LayerName TEXT,
 SERType INTEGER NOT NULL DEFAULT 0,
 SERPersonnel TEXT,
 ResponseTime INTEGER NOT NULL DEFAULT 0,
 ProcTime INTEGER NOT NULL DEFAULT 0,
 State INTEGER NOT NULL DEFAULT 2,
 ProcPersonnel TEXT,
 Remark TEXT);
CREATE INDEX IX_CallRecord_DateTime ON TB_CallRecord (CallDate, CallTime);

-- Calls per day, kept by triggers beside TB_CallRecord whoever writes it: a
-- count or a page by number over dates alone reads a row a day instead of an
-- index entry a call.
CREATE TABLE TB_CallDayCount (
 CallDate INTEGER NOT NULL PRIMARY KEY,
 Calls INTEGER NOT NULL);
INSERT INTO TB_CallDayCount (CallDate, Calls)
 SELECT CallDate, count(*) FROM TB_CallRecord GROUP BY CallDate;

CREATE TRIGGER TR_CallRecord_CountInsert AFTER INSERT ON TB_CallRecord BEGIN
 INSERT OR IGNORE INTO TB_CallDayCount (CallDate, Calls) VALUES (NEW.CallDate, 0);
 UPDATE TB_CallDayCount SET Calls=Calls+1 WHERE CallDate=NEW.CallDate;
END;

CREATE TRIGGER TR_CallRecord_CountDelete AFTER DELETE ON TB_CallRecord BEGIN
 UPDATE TB_CallDayCount SET Calls=Calls-1 WHERE CallDate=OLD.CallDate;
END;

CREATE TRIGGER TR_CallRecord_CountDate AFTER UPDATE OF CallDate ON TB_CallRecord
 WHEN NEW.CallDate IS NOT OLD.CallDate BEGIN
 UPDATE TB_CallDayCount SET Calls=Calls-1 WHERE CallDate=OLD.CallDate;
 INSERT OR IGNORE INTO TB_CallDayCount (CallDate, Calls) VALUES (NEW.CallDate, 0);
 UPDATE TB_CallDayCount SET Calls=Calls+1 WHERE CallDate=NEW.CallDate;
END;
