#pragma once

#include <QString>

#include <optional>

// One staff account, as a row of TB_Users.
struct USER_ITEM
{
    // Longest texts the table keeps; longer ones are cut when saved.
    static constexpr int NameLimit = 32;
    static constexpr int JobNoLimit = 16;
    static constexpr int PhoneLimit = 64;
    static constexpr int RemarkLimit = 255;
    static constexpr int CancelAddrMax = 31;

    enum AccessType
    {
        Admin = 0,
        Edit = 1,
        ViewOnly = 2
    };

    QString UName;
    // The stored password form, carried unchanged; nullopt is NULL.
    std::optional<QString> UPass;
    QString JobNO;
    QString Phone;
    QString Remark;
    int Type = ViewOnly;
    int Gender = 0; // 0 male, 1 female
    quint16 CancelAddr = 0;

    bool operator==(const USER_ITEM&) const = default;
};
