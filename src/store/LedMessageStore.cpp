/*
 * Loads and replaces the rows of TB_LedMessage as LED_MESSAGE_ITEM values. load() reads the rows
 * in ID order into byte-sized fields and a length-capped text, and keeps whatever it read before a
 * database error. replaceAll() deletes the whole table and inserts the list again inside one
 * Transaction, numbering the rows from 1 in list order, so a row's ID always follows its position
 * in the list.
 */
#include "LedMessageStore.h"

#include "Database.h"
#include "TextField.h"

namespace {

// Keeps only the low byte of the integer column: a stored 300 (0x12C) reads back as 44 (0x2C).
quint8 byteOf(const Statement& query, int column)
{
    return static_cast<quint8>(query.int64(column) & 0xFF);
}

} // namespace

std::vector<LED_MESSAGE_ITEM> LedMessageStore::load(QString* error) const
{
    std::vector<LED_MESSAGE_ITEM> messages;
    try {
        Statement query =
            m_db.prepare(QStringLiteral("SELECT DataType, DisplayMode, IntervalTime, RetentionTime,"
                                        " Color, Content FROM TB_LedMessage ORDER BY ID"));
        while (query.next()) {
            LED_MESSAGE_ITEM message;
            message.DataType = byteOf(query, 0);
            message.DisplayMode = byteOf(query, 1);
            message.IntervalTime = byteOf(query, 2);
            message.RetentionTime = byteOf(query, 3);
            message.Color = byteOf(query, 4);
            // A NULL Content leaves the message's text at the item's default.
            if (!query.isNull(5))
                message.Content = TextField::fit(query.text(5), LED_MESSAGE_ITEM::ContentCapacity);
            messages.push_back(std::move(message));
        }
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
    }
    return messages;
}

bool LedMessageStore::replaceAll(const std::vector<LED_MESSAGE_ITEM>& messages, QString* error)
{
    try {
        // Opened before the delete so the delete and every insert commit together; a DbError
        // thrown on the way skips commit().
        Transaction transaction(m_db, m_check);
        m_db.exec(QStringLiteral("DELETE FROM TB_LedMessage"));
        Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO TB_LedMessage (ID, DataType, DisplayMode, IntervalTime, RetentionTime,"
            " Color, Content) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        // IDs restart at 1 on each save, so three messages become rows 1, 2 and 3 whatever IDs
        // they had before.
        int id = 0;
        for (const LED_MESSAGE_ITEM& message : messages) {
            // The prepared statement is reset before each row so it can be bound and run again.
            insert.reset();
            insert.bind(1, ++id)
                .bind(2, static_cast<int>(message.DataType))
                .bind(3, static_cast<int>(message.DisplayMode))
                .bind(4, static_cast<int>(message.IntervalTime))
                .bind(5, static_cast<int>(message.RetentionTime))
                .bind(6, static_cast<int>(message.Color))
                .bind(7, TextField::fit(message.Content, LED_MESSAGE_ITEM::ContentCapacity))
                .run();
        }
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return false;
    }
}
