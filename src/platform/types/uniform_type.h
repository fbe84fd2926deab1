#pragma once
// Uniform type identifiers ("public.jpeg", "com.adobe.pdf", …) over the shared-mime-info database.
// Stored records and wire answers carry these identifiers, so the well-known file types keep their
// established identifiers; a MIME type without one is named by its MIME name. Conformance ("is this
// an image, an archive, a spreadsheet?") follows the MIME type's ancestry plus a small table for the
// office formats, whose MIME types do not say what they are.

#include <QString>
#include <optional>

namespace platform {

class UniformType {
public:
    // The general types a caller tests conformance against.
    static UniformType data();
    static UniformType image();
    static UniformType movie();
    static UniformType audio();
    static UniformType archive();
    static UniformType pdf();
    static UniformType text();
    static UniformType plainText();
    static UniformType spreadsheet();
    static UniformType presentation();
    static UniformType png();
    static UniformType jpeg();
    static UniformType gif();
    static UniformType webp();
    static UniformType heic();
    static UniformType tiff();

    // The type of a file-name extension (without the dot, any case), from the name alone; none when
    // the platform knows no type for it.
    static std::optional<UniformType> forExtension(const QString& extension);
    // The type of a MIME name ("image/png"); none for an unknown name.
    static std::optional<UniformType> forMimeType(const QString& mimeName);
    // The type named by an identifier as stored; none when it names nothing known.
    static std::optional<UniformType> forIdentifier(const QString& identifier);

    const QString& identifier() const { return m_identifier; }
    // The MIME name ("application/pdf"); empty for the abstract general types.
    const QString& mimeType() const { return m_mime; }
    // The preferred file-name extension, without the dot; empty when there is none.
    QString preferredExtension() const;

    bool conformsTo(const UniformType& other) const;

    friend bool operator==(const UniformType& a, const UniformType& b)
    {
        return a.m_identifier == b.m_identifier;
    }

private:
    UniformType(QString identifier, QString mime) : m_identifier(std::move(identifier)), m_mime(std::move(mime)) {}
    QString m_identifier;
    QString m_mime;
};

} // namespace platform
