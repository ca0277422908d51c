// The worker side of the timed web access: one exchange of the record
// carried in a memory file.
#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/url_parts.h"
#include "net/web_access.h"

namespace lunvexa {
namespace {

// The record as far as the file holds one, made exactly seven slots long.
std::optional<WebExchangeRecord> ReadRecord(MemoryFile& file) {
    file.SeekToStart();
    WebExchangeRecord record;
    std::vector<Bytes> one(1);
    while (file.ReadData(one)) record.push_back(std::move(one[0]));
    if (record.empty()) return std::nullopt;
    record.resize(kWebExchangeSlots);
    return record;
}

// Nothing was exchanged: no body and nothing that could pass for cookies or
// response headers.
void MarkUnopened(WebExchangeRecord& record) {
    record[0].clear();
    record[1].clear();
    record[5].clear();
    record[6].clear();
}

void Exchange(WebExchangeRecord& record, std::stop_token stop) {
    const Text address = ToText(record[0]);
    const Text verb = ToText(record[1]);
    const Text cookieText = ToText(record[5]);
    const Bytes& body = record[4];
    const bool redirectsAllowed = ToText(record[6]) == BoolToText(true);
    const bool secure = WorkerIsSecure(address);
    const Text host = UrlHost(address);
    const Text path = UrlPath(address);
    const Text given = ToText(record[3]);
    const Text agent = WorkerUserAgent(given);
    // A value that would break a header line refuses the request unsent.
    std::optional<Text> headers = CompleteWorkerHeaders(given, address);
    if (headers) headers = WorkerSendHeaders(*headers, verb, body, cookieText);
    if (!headers) return MarkUnopened(record);

    Text raw;
    {
        auto session = record[2].empty()
                           ? InternetSession::Open(agent, AccessType::Direct)
                           : InternetSession::Open(agent, AccessType::Proxy, "http=" + ToText(record[2]));
        if (!session) return MarkUnopened(record);
        auto connection = InternetConnection::Open(*session, host, secure ? 443 : UrlPort(address));
        if (!connection) return MarkUnopened(record);
        auto request = InternetRequest::Open(*connection, verb, path, "HTTP/1.1", {},
                                             WorkerRequestFlags(secure, cookieText, redirectsAllowed));
        if (!request) return MarkUnopened(record);
        request->StopOn(stop);

        if (verb == "GET")
            request->Send(*headers, {});
        else if (verb == "POST")
            request->Send(*headers, body);

        // A body past the limit is dropped as for a failed exchange.
        record[0] = ReadBodyWithin(*request, 2048, kKeptBodyLimit).value_or(Bytes{});
        raw = request->RawHeaders(2048).value_or(BlankText(2048));
        record[5] = ToBytes(raw);
    }

    const CapturedCookies captured = CaptureCookies(raw);
    for (const auto& [name, data] : captured.store) SetStoredCookie("http://" + host, name, data);
    record[1] = ToBytes(captured.cookieText);
}

}  // namespace

void WebAccessWorker(MemoryFile& file, std::stop_token stop) {
    std::optional<WebExchangeRecord> record = ReadRecord(file);
    if (!record) return;
    Exchange(*record, std::move(stop));
    file.SeekToStart();
    file.WriteData(*record);
}

}  // namespace lunvexa
