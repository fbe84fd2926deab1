#pragma once
// The stored description of one file attached to a meeting: its identity and name, type and kind,
// size and digest, when and where in the call it was attached, how the stored copy was prepared,
// its page count or pixel size, and the cached result of reading it for the on-screen notes.

#include "nalto/attachments/attachment_kind.h"
#include "nalto/store/meeting_schema.h"
#include "platform/objectstore/record.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class MeetingSession;

class MeetingAttachment : public objectstore::Record {
public:
    struct Field {
        enum : int {
            id, fileName, typeIdentifier, kindRaw, byteCount, sha256, addedAt, offset, wasDownscaled, hasMCPImage,
            recordVersion, recordHash, recordEngine, recordReadAt, recordError, pageCount, pixelWidth, pixelHeight,
            session,
        };
    };

    MeetingAttachment(const QUuid& id, const QString& fileName, const QString& typeIdentifier, AttachmentKind kind,
                      qint64 byteCount, const QString& sha256, const QDateTime& addedAt);
    explicit MeetingAttachment(StoredRecordTag);

    QUuid id() const { return get<QUuid>(Field::id); }
    QString fileName() const { return get<QString>(Field::fileName); }
    void setFileName(const QString& v) { set(Field::fileName, v); }
    QString typeIdentifier() const { return get<QString>(Field::typeIdentifier); }
    void setTypeIdentifier(const QString& v) { set(Field::typeIdentifier, v); }
    QString kindRaw() const { return get<QString>(Field::kindRaw); }
    void setKindRaw(const QString& v) { set(Field::kindRaw, v); }
    qint64 byteCount() const { return get<qint64>(Field::byteCount); }
    void setByteCount(qint64 v) { set(Field::byteCount, v); }
    QString sha256() const { return get<QString>(Field::sha256); }
    void setSha256(const QString& v) { set(Field::sha256, v); }
    QDateTime addedAt() const { return get<QDateTime>(Field::addedAt); }
    void setAddedAt(const QDateTime& v) { set(Field::addedAt, v); }
    std::optional<double> offset() const { return getOptional<double>(Field::offset); }
    void setOffset(const std::optional<double>& v) { setOptional(Field::offset, v); }
    bool wasDownscaled() const { return get<bool>(Field::wasDownscaled); }
    void setWasDownscaled(bool v) { set(Field::wasDownscaled, v); }
    bool hasMCPImage() const { return get<bool>(Field::hasMCPImage); }
    void setHasMCPImage(bool v) { set(Field::hasMCPImage, v); }
    std::optional<qint64> recordVersion() const { return getOptional<qint64>(Field::recordVersion); }
    void setRecordVersion(const std::optional<qint64>& v) { setOptional(Field::recordVersion, v); }
    std::optional<QString> recordHash() const { return getOptional<QString>(Field::recordHash); }
    void setRecordHash(const std::optional<QString>& v) { setOptional(Field::recordHash, v); }
    std::optional<QString> recordEngine() const { return getOptional<QString>(Field::recordEngine); }
    void setRecordEngine(const std::optional<QString>& v) { setOptional(Field::recordEngine, v); }
    std::optional<QDateTime> recordReadAt() const { return getOptional<QDateTime>(Field::recordReadAt); }
    void setRecordReadAt(const std::optional<QDateTime>& v) { setOptional(Field::recordReadAt, v); }
    std::optional<QString> recordError() const { return getOptional<QString>(Field::recordError); }
    void setRecordError(const std::optional<QString>& v) { setOptional(Field::recordError, v); }
    std::optional<qint64> pageCount() const { return getOptional<qint64>(Field::pageCount); }
    void setPageCount(const std::optional<qint64>& v) { setOptional(Field::pageCount, v); }
    std::optional<qint64> pixelWidth() const { return getOptional<qint64>(Field::pixelWidth); }
    void setPixelWidth(const std::optional<qint64>& v) { setOptional(Field::pixelWidth, v); }
    std::optional<qint64> pixelHeight() const { return getOptional<qint64>(Field::pixelHeight); }
    void setPixelHeight(const std::optional<qint64>& v) { setOptional(Field::pixelHeight, v); }

    std::shared_ptr<MeetingSession> session() const;
    // The meeting, none, or the store's error when it cannot be read (record.h).
    brisko::Result<std::shared_ptr<MeetingSession>, objectstore::StoreError> readSession() const;
    void setSession(const std::shared_ptr<MeetingSession>& meeting);

    // Any text but the seven kind texts reads as a document.
    AttachmentKind kind() const { return AttachmentKinds::fromRaw(kindRaw()).value_or(AttachmentKind::Document); }
};
