-- Calls per day of each zone and of each position, kept by a trigger beside
-- TB_CallRecord as the calls per day are: a Query by zone or by position
-- counts a row a day instead of an index entry a call. A call without a
-- zone or position counts under ''.
CREATE TABLE TB_CallDayZoneCount (
 LayerName TEXT COLLATE "C" NOT NULL,
 CallDate BIGINT NOT NULL,
 Calls BIGINT NOT NULL,
 PRIMARY KEY (LayerName, CallDate));

CREATE TABLE TB_CallDayPositionCount (
 CallerName TEXT COLLATE "C" NOT NULL,
 CallDate BIGINT NOT NULL,
 Calls BIGINT NOT NULL,
 PRIMARY KEY (CallerName, CallDate));

INSERT INTO TB_CallDayZoneCount (LayerName, CallDate, Calls)
 SELECT coalesce(LayerName, ''), CallDate, count(*) FROM TB_CallRecord GROUP BY 1, 2;
INSERT INTO TB_CallDayPositionCount (CallerName, CallDate, Calls)
 SELECT coalesce(CallerName, ''), CallDate, count(*) FROM TB_CallRecord GROUP BY 1, 2;

CREATE FUNCTION FN_CallRecord_PlaceCount() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
 IF TG_OP IN ('DELETE', 'UPDATE') THEN
  UPDATE TB_CallDayZoneCount SET Calls=Calls-1
   WHERE LayerName=coalesce(OLD.LayerName, '') AND CallDate=OLD.CallDate;
  UPDATE TB_CallDayPositionCount SET Calls=Calls-1
   WHERE CallerName=coalesce(OLD.CallerName, '') AND CallDate=OLD.CallDate;
 END IF;
 IF TG_OP IN ('INSERT', 'UPDATE') THEN
  INSERT INTO TB_CallDayZoneCount (LayerName, CallDate, Calls)
   VALUES (coalesce(NEW.LayerName, ''), NEW.CallDate, 1)
   ON CONFLICT (LayerName, CallDate) DO UPDATE SET Calls=TB_CallDayZoneCount.Calls+1;
  INSERT INTO TB_CallDayPositionCount (CallerName, CallDate, Calls)
   VALUES (coalesce(NEW.CallerName, ''), NEW.CallDate, 1)
   ON CONFLICT (CallerName, CallDate) DO UPDATE SET Calls=TB_CallDayPositionCount.Calls+1;
 END IF;
 RETURN NULL;
END
$$;

CREATE TRIGGER TR_CallRecord_PlaceCount AFTER INSERT OR DELETE ON TB_CallRecord
 FOR EACH ROW EXECUTE FUNCTION FN_CallRecord_PlaceCount();
CREATE TRIGGER TR_CallRecord_PlaceUpdate AFTER UPDATE OF CallDate, LayerName, CallerName ON TB_CallRecord
 FOR EACH ROW EXECUTE FUNCTION FN_CallRecord_PlaceCount();
