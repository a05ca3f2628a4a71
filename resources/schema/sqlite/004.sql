-- The calls open on the site, shared by the stations of a site database;
-- a station on its own file keeps none here. See the server's step.
CREATE TABLE TB_ActiveCall (
 CallKey INTEGER PRIMARY KEY AUTOINCREMENT,
 Station TEXT,
 StationId TEXT NOT NULL,
 Addr INTEGER NOT NULL,
 KeyCode INTEGER NOT NULL,
 CallDate INTEGER NOT NULL,
 CallTime INTEGER NOT NULL,
 CallerName TEXT,
 LayerName TEXT,
 SERPersonnel TEXT,
 OpenedMs INTEGER NOT NULL,
 ClosedMs INTEGER);
CREATE INDEX IX_ActiveCall_Button ON TB_ActiveCall (Addr, KeyCode, OpenedMs);
CREATE INDEX IX_ActiveCall_Open ON TB_ActiveCall (OpenedMs) WHERE ClosedMs IS NULL;
CREATE INDEX IX_ActiveCall_Closed ON TB_ActiveCall (ClosedMs);

-- The floor-plan pictures of the layers, shared by the stations of a site
-- database, each of which keeps a copy in its Layer folder. A station on
-- its own file keeps none here. Digest is the SHA-256 of Image, in hex.
CREATE TABLE TB_LayerPicture (
 FileName TEXT NOT NULL PRIMARY KEY,
 Digest TEXT NOT NULL,
 Image BLOB NOT NULL);

-- How often each table of the configuration has changed, so that a page
-- loaded before its table changed refuses to write over it. A table
-- without a row has not changed. Of TB_Config only the shared settings
-- ("common") count.
CREATE TABLE TB_TableVersion (
 TableName TEXT NOT NULL PRIMARY KEY,
 Version INTEGER NOT NULL);

CREATE TRIGGER TR_Caller_VersionInsert AFTER INSERT ON TB_Caller BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Caller', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Caller';
END;

CREATE TRIGGER TR_Caller_VersionUpdate AFTER UPDATE ON TB_Caller BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Caller', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Caller';
END;

CREATE TRIGGER TR_Caller_VersionDelete AFTER DELETE ON TB_Caller BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Caller', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Caller';
END;

CREATE TRIGGER TR_Layer_VersionInsert AFTER INSERT ON TB_Layer BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Layer', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Layer';
END;

CREATE TRIGGER TR_Layer_VersionUpdate AFTER UPDATE ON TB_Layer BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Layer', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Layer';
END;

CREATE TRIGGER TR_Layer_VersionDelete AFTER DELETE ON TB_Layer BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Layer', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Layer';
END;

CREATE TRIGGER TR_LayerPicture_VersionInsert AFTER INSERT ON TB_LayerPicture BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LayerPicture', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LayerPicture';
END;

CREATE TRIGGER TR_LayerPicture_VersionUpdate AFTER UPDATE ON TB_LayerPicture BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LayerPicture', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LayerPicture';
END;

CREATE TRIGGER TR_LayerPicture_VersionDelete AFTER DELETE ON TB_LayerPicture BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LayerPicture', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LayerPicture';
END;

CREATE TRIGGER TR_Resource_VersionInsert AFTER INSERT ON TB_Resource BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Resource', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Resource';
END;

CREATE TRIGGER TR_Resource_VersionUpdate AFTER UPDATE ON TB_Resource BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Resource', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Resource';
END;

CREATE TRIGGER TR_Resource_VersionDelete AFTER DELETE ON TB_Resource BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Resource', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Resource';
END;

CREATE TRIGGER TR_ServiceType_VersionInsert AFTER INSERT ON TB_ServiceType BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_ServiceType', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_ServiceType';
END;

CREATE TRIGGER TR_ServiceType_VersionUpdate AFTER UPDATE ON TB_ServiceType BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_ServiceType', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_ServiceType';
END;

CREATE TRIGGER TR_ServiceType_VersionDelete AFTER DELETE ON TB_ServiceType BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_ServiceType', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_ServiceType';
END;

CREATE TRIGGER TR_LedMessage_VersionInsert AFTER INSERT ON TB_LedMessage BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LedMessage', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LedMessage';
END;

CREATE TRIGGER TR_LedMessage_VersionUpdate AFTER UPDATE ON TB_LedMessage BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LedMessage', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LedMessage';
END;

CREATE TRIGGER TR_LedMessage_VersionDelete AFTER DELETE ON TB_LedMessage BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_LedMessage', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_LedMessage';
END;

CREATE TRIGGER TR_Users_VersionInsert AFTER INSERT ON TB_Users BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Users', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Users';
END;

CREATE TRIGGER TR_Users_VersionUpdate AFTER UPDATE ON TB_Users BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Users', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Users';
END;

CREATE TRIGGER TR_Users_VersionDelete AFTER DELETE ON TB_Users BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Users', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Users';
END;

CREATE TRIGGER TR_Onduty_VersionInsert AFTER INSERT ON TB_Onduty BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Onduty', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Onduty';
END;

CREATE TRIGGER TR_Onduty_VersionUpdate AFTER UPDATE ON TB_Onduty BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Onduty', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Onduty';
END;

CREATE TRIGGER TR_Onduty_VersionDelete AFTER DELETE ON TB_Onduty BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Onduty', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Onduty';
END;

CREATE TRIGGER TR_Config_VersionInsert AFTER INSERT ON TB_Config WHEN NEW.PName='common' BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Config', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Config';
END;

CREATE TRIGGER TR_Config_VersionUpdate AFTER UPDATE ON TB_Config WHEN NEW.PName='common' BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Config', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Config';
END;

CREATE TRIGGER TR_Config_VersionDelete AFTER DELETE ON TB_Config WHEN OLD.PName='common' BEGIN
 INSERT OR IGNORE INTO TB_TableVersion (TableName, Version) VALUES ('TB_Config', 0);
 UPDATE TB_TableVersion SET Version=Version+1 WHERE TableName='TB_Config';
END;
