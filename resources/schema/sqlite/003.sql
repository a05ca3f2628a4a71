-- Calls per day of each zone and of each position, kept by triggers beside
-- TB_CallRecord as the calls per day are: a Query by zone or by position
-- counts a row a day instead of an index entry a call. A call without a
-- zone or position counts under ''.
CREATE TABLE TB_CallDayZoneCount (
 LayerName TEXT NOT NULL,
 CallDate INTEGER NOT NULL,
 Calls INTEGER NOT NULL,
 PRIMARY KEY (LayerName, CallDate));

CREATE TABLE TB_CallDayPositionCount (
 CallerName TEXT NOT NULL,
 CallDate INTEGER NOT NULL,
 Calls INTEGER NOT NULL,
 PRIMARY KEY (CallerName, CallDate));

INSERT INTO TB_CallDayZoneCount (LayerName, CallDate, Calls)
 SELECT coalesce(LayerName, ''), CallDate, count(*) FROM TB_CallRecord GROUP BY 1, 2;
INSERT INTO TB_CallDayPositionCount (CallerName, CallDate, Calls)
 SELECT coalesce(CallerName, ''), CallDate, count(*) FROM TB_CallRecord GROUP BY 1, 2;

CREATE TRIGGER TR_CallRecord_PlaceInsert AFTER INSERT ON TB_CallRecord BEGIN
 INSERT OR IGNORE INTO TB_CallDayZoneCount (LayerName, CallDate, Calls)
  VALUES (coalesce(NEW.LayerName, ''), NEW.CallDate, 0);
 UPDATE TB_CallDayZoneCount SET Calls=Calls+1
  WHERE LayerName=coalesce(NEW.LayerName, '') AND CallDate=NEW.CallDate;
 INSERT OR IGNORE INTO TB_CallDayPositionCount (CallerName, CallDate, Calls)
  VALUES (coalesce(NEW.CallerName, ''), NEW.CallDate, 0);
 UPDATE TB_CallDayPositionCount SET Calls=Calls+1
  WHERE CallerName=coalesce(NEW.CallerName, '') AND CallDate=NEW.CallDate;
END;

CREATE TRIGGER TR_CallRecord_PlaceDelete AFTER DELETE ON TB_CallRecord BEGIN
 UPDATE TB_CallDayZoneCount SET Calls=Calls-1
  WHERE LayerName=coalesce(OLD.LayerName, '') AND CallDate=OLD.CallDate;
 UPDATE TB_CallDayPositionCount SET Calls=Calls-1
  WHERE CallerName=coalesce(OLD.CallerName, '') AND CallDate=OLD.CallDate;
END;

CREATE TRIGGER TR_CallRecord_PlaceUpdate AFTER UPDATE OF CallDate, LayerName, CallerName ON TB_CallRecord BEGIN
 UPDATE TB_CallDayZoneCount SET Calls=Calls-1
  WHERE LayerName=coalesce(OLD.LayerName, '') AND CallDate=OLD.CallDate;
 UPDATE TB_CallDayPositionCount SET Calls=Calls-1
  WHERE CallerName=coalesce(OLD.CallerName, '') AND CallDate=OLD.CallDate;
 INSERT OR IGNORE INTO TB_CallDayZoneCount (LayerName, CallDate, Calls)
  VALUES (coalesce(NEW.LayerName, ''), NEW.CallDate, 0);
 UPDATE TB_CallDayZoneCount SET Calls=Calls+1
  WHERE LayerName=coalesce(NEW.LayerName, '') AND CallDate=NEW.CallDate;
 INSERT OR IGNORE INTO TB_CallDayPositionCount (CallerName, CallDate, Calls)
  VALUES (coalesce(NEW.CallerName, ''), NEW.CallDate, 0);
 UPDATE TB_CallDayPositionCount SET Calls=Calls+1
  WHERE CallerName=coalesce(NEW.CallerName, '') AND CallDate=NEW.CallDate;
END;
