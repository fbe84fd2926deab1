#include "platform/process/build_id.h"

#include <QFile>

#include <cstddef>
#include <cstring>

#include <elf.h>

namespace platform::process {

std::optional<QString> gnuBuildId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Elf64_Ehdr elf{};
    if (file.read(reinterpret_cast<char*>(&elf), sizeof elf) != qint64(sizeof elf)
        || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64
        || elf.e_phentsize != sizeof(Elf64_Phdr))
        return std::nullopt;
    for (int i = 0; i < elf.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!file.seek(qint64(elf.e_phoff + i * sizeof segment))
            || file.read(reinterpret_cast<char*>(&segment), sizeof segment) != qint64(sizeof segment))
            return std::nullopt;
        if (segment.p_type != PT_NOTE || segment.p_filesz > (1u << 20) || !file.seek(qint64(segment.p_offset)))
            continue;
        const QByteArray notes = file.read(qint64(segment.p_filesz));
        const auto aligned = [](std::size_t size) { return (size + 3) & ~std::size_t(3); };
        std::size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= std::size_t(notes.size())) {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.constData() + at, sizeof note);
            const std::size_t name = at + sizeof note;
            const std::size_t desc = name + aligned(note.n_namesz);
            const std::size_t next = desc + aligned(note.n_descsz);
            if (next > std::size_t(notes.size()))
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4
                && std::memcmp(notes.constData() + name, "GNU", 4) == 0 && note.n_descsz > 0)
                return QString::fromLatin1(notes.mid(qsizetype(desc), qsizetype(note.n_descsz)).toHex());
            at = next;
        }
    }
    return std::nullopt;
}

} // namespace platform::process
