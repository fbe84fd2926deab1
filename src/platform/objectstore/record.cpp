#include "platform/objectstore/record.h"

#include "platform/objectstore/context.h"

#include <algorithm>
#include <atomic>

namespace objectstore {

namespace {
// Temporary rows are negative and unique in the process, so unsaved records of different contexts
// never share an identity.
qint64 nextTemporaryRow()
{
    static std::atomic<qint64> next{-1};
    return next.fetch_sub(1);
}

quint64 nextRevision()
{
    static std::atomic<quint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

Record::Record(const EntityDescription& entity)
    : m_entity(&entity), m_row(nextTemporaryRow()), m_links(entity.fields.size()),
      m_lists(entity.fields.size())
{
    restamp();
    if (entity.initialValues.size() == entity.fields.size()) {
        m_values = entity.initialValues;
    } else {
        m_values.reserve(entity.fields.size());
        for (const FieldDescription& field : entity.fields)
            m_values.push_back(initialValue(field));
    }
    // A new record's lists are known: empty.
    for (List& list : m_lists)
        list.loaded = true;
}

Record::~Record() = default;

void Record::restamp()
{
    m_revision = nextRevision();
}

Record::Link& Record::linkSlot(int field)
{
    return m_links[static_cast<std::size_t>(field)];
}

const Record::Link& Record::linkSlot(int field) const
{
    return m_links[static_cast<std::size_t>(field)];
}

Record::List& Record::listSlot(int field) const
{
    return m_lists[static_cast<std::size_t>(field)];
}

void Record::removeFromList(int field, const Record* child)
{
    auto& items = listSlot(field).items;
    items.erase(std::remove_if(items.begin(), items.end(), [child](const auto& r) { return r.get() == child; }),
                items.end());
}

void Record::setValue(int field, const QVariant& value)
{
    QVariant& slot = m_values[static_cast<std::size_t>(field)];
    if (slot.isNull() == value.isNull() && slot == value)
        return;
    if (m_context)
        m_context->noteChanged(*this);
    slot = value;
    restamp();
    if (m_context)
        emit m_context->recordChanged(this, field);
}

brisko::Result<std::shared_ptr<Record>, StoreError> Record::readLinked(int field) const
{
    const Link& slot = linkSlot(field);
    if (auto owner = slot.object.lock())
        return owner;
    if (slot.row > 0 && m_context)
        return m_context->resolve(m_entity->fields[static_cast<std::size_t>(field)].target, slot.row);
    return std::shared_ptr<Record>();
}

std::shared_ptr<Record> Record::linked(int field) const
{
    auto owner = readLinked(field);
    if (owner.ok())
        return *owner;
    m_context->rememberReadFailure(owner.error());
    return nullptr;
}

void Record::link(int field, const std::shared_ptr<Record>& owner)
{
    const FieldDescription& description = m_entity->fields[static_cast<std::size_t>(field)];
    std::shared_ptr<Record> current = linked(field);
    if (current == owner)
        return;
    if (m_context)
        m_context->noteChanged(*this);
    restamp();

    if (current) {
        if (current->listSlot(description.inverse).loaded)
            current->removeFromList(description.inverse, this);
        if (Context* context = current->m_context) {
            context->m_touchedOwners.push_back(current);
            emit context->recordChanged(current.get(), description.inverse);
        }
    }

    Link& slot = linkSlot(field);
    slot.object = owner;
    slot.row = owner ? owner->m_row : 0;
    if (m_context)
        emit m_context->recordChanged(this, field);
    if (!owner)
        return;

    if (!m_context && owner->m_context) {
        // Linking a new record to a stored owner brings it into the owner's context, which also
        // puts it on the owner's list.
        owner->m_context->insert(shared_from_this());
        return;
    }
    if (m_context && !owner->m_context)
        m_context->insert(owner);
    if (owner->m_context)
        owner->m_context->ensureListLoaded(*owner, description.inverse);
    auto& items = owner->listSlot(description.inverse).items;
    if (std::none_of(items.begin(), items.end(), [this](const auto& r) { return r.get() == this; }))
        items.push_back(shared_from_this());
    if (Context* context = owner->m_context) {
        context->m_touchedOwners.push_back(owner);
        emit context->recordChanged(owner.get(), description.inverse);
    }
}

Fetched<Record> Record::readRelated(int field) const
{
    if (m_context) {
        if (auto loaded = m_context->loadList(const_cast<Record&>(*this), field); !loaded.ok())
            return brisko::fail(loaded.error());
    }
    return listSlot(field).items;
}

std::vector<std::shared_ptr<Record>> Record::related(int field) const
{
    if (m_context)
        m_context->ensureListLoaded(const_cast<Record&>(*this), field);
    return listSlot(field).items;
}

} // namespace objectstore
