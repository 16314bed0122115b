#include "main/relay_keychain.h"

#include "system/core_dumps.h"

#include <qt6keychain/keychain.h>

namespace corridex {
namespace {

// The keychain item's service and key: one relay password per user account.
const char* const service = "Corridex";
const char* const key = "relay password";

template <typename Job> Job* newJob() {
    auto* job = new Job(QString::fromLatin1(service));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(key));
    return job;
}

Reason keychainReason(const QKeychain::Job& job) {
    if (job.error() == QKeychain::EntryNotFound) {
        return Reason{"no relay password is kept in the keychain: open Relay settings and give it"};
    }
    return Reason{"the keychain did not answer: " + job.errorString().toStdString()};
}

} // namespace

void readRelayPassword(QObject* context, std::function<void(ValueOrReason<std::string>)> done) {
    keepOutOfCoreDumps(); // the password is about to be in this process's memory
    auto* job = newJob<QKeychain::ReadPasswordJob>();
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* finished) {
                         auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
                         if (read->error() != QKeychain::NoError) {
                             done(keychainReason(*read));
                             return;
                         }
                         QByteArray bytes = read->binaryData();
                         std::string password(bytes.constData(),
                                              static_cast<std::size_t>(bytes.size()));
                         bytes.fill('\0');
                         done(std::move(password));
                     });
    job->start();
}

void storeRelayPassword(QObject* context, const std::string& password,
                        std::function<void(std::optional<Reason>)> done) {
    auto* job = newJob<QKeychain::WritePasswordJob>();
    job->setBinaryData(QByteArray(password.data(), static_cast<qsizetype>(password.size())));
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* finished) {
                         if (finished->error() != QKeychain::NoError) {
                             done(keychainReason(*finished));
                             return;
                         }
                         done(std::nullopt);
                     });
    job->start();
}

} // namespace corridex
