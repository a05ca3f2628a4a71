-- A Query by zone or by position reads the calls of that zone or position
-- alone, newest first, instead of every call; the index alone answers its
-- count.
CREATE INDEX IX_CallRecord_Zone ON TB_CallRecord (LayerName, CallDate, CallTime, ID);
CREATE INDEX IX_CallRecord_Position ON TB_CallRecord (CallerName, CallDate, CallTime, ID);

-- The number of the last step taken; an installation without this table
-- is at the first.
CREATE TABLE TB_Schema (
 Version INTEGER NOT NULL);
