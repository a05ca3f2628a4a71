-- A Query by zone or by position reads the calls of that zone or position
-- alone, newest first, instead of every call.
CREATE INDEX IX_CallRecord_Zone ON TB_CallRecord (LayerName, CallDate, CallTime);
CREATE INDEX IX_CallRecord_Position ON TB_CallRecord (CallerName, CallDate, CallTime);
