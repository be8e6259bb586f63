// The icons and answer buttons of the message boxes.
#include "messageanswers.h"

namespace {

QLabel *iconLabel(const char *name, const QPixmap &picture, QWidget *box)
{
    auto *label = new QLabel(box);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(picture);
    label->move(Skin::point(255, 525));
    label->resize(picture.deviceIndependentSize().toSize());
    return label;
}

} // namespace

MessageAnswers::MessageAnswers(QWidget *box, const Places &places,
                               std::function<void(qint16)> answered, const char *noticeName,
                               const QPixmap &notice)
{
    m_picNotice = noticeName ? iconLabel(noticeName, notice, box) : nullptr;
    m_picWarm = iconLabel("picWarm", Skin::icon(Skin::MessageIcon::Warning), box);
    m_picError = iconLabel("picError", Skin::icon(Skin::MessageIcon::Error), box);
    m_picQuery = iconLabel("picQuery", Skin::icon(Skin::MessageIcon::Question), box);
    if (!m_picNotice)
        m_picNotice = m_picWarm;

    m_cmdYes = new SkinButton("cmdYes", QStringLiteral("是"), places.yes, box);
    m_cmdConfirm = new SkinButton("cmdConfirm", QStringLiteral("确定"), places.confirm, box);
    m_cmdNo = new SkinButton("cmdNo", QStringLiteral("否"), places.no, box);
    QObject::connect(m_cmdConfirm, &SkinButton::clicked, box, [answered] { answered(-1); });
    QObject::connect(m_cmdYes, &SkinButton::clicked, box, [answered] { answered(1); });
    QObject::connect(m_cmdNo, &SkinButton::clicked, box, [answered] { answered(0); });
}

void MessageAnswers::hideAll()
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_picNotice, m_picQuery, m_picWarm, m_picError, m_cmdConfirm, m_cmdYes, m_cmdNo})
        control->hide();
}

void MessageAnswers::show(int kind)
{
    hideAll();
    switch (kind) {
    case 1:
        m_picNotice->show();
        m_cmdConfirm->show();
        break;
    case 2:
        m_picQuery->show();
        m_cmdYes->show();
        m_cmdNo->show();
        break;
    case 3:
        m_picWarm->show();
        m_cmdYes->show();
        m_cmdNo->show();
        break;
    case 4:
        m_picError->show();
        m_cmdConfirm->show();
        break;
    default:
        break;
    }
}
