-- A Query by zone or by position reads the calls of that zone or position
-- alone, newest first, instead of every call; the index alone (which ends
-- with the row's ID) answers its count.
CREATE INDEX IX_CallRecord_Zone ON TB_CallRecord (LayerName, CallDate, CallTime);
CREATE INDEX IX_CallRecord_Position ON TB_CallRecord (CallerName, CallDate, CallTime);

-- The number of the last step taken; an installation without this table
-- is at the first.
CREATE TABLE TB_Schema (
 Version INTEGER NOT NULL);
