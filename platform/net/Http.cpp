/*
 * Runs HTTP requests and event streams on a single worker thread around a curl multi handle. The
 * HttpClient functions build a Job, which owns the easy handle and its buffers, and submit it; the
 * worker moves it from incoming_ through delayed_ to active_, and Complete turns it into an
 * HttpResult posted to the main thread. The mutex covers what callers and worker share, while
 * delayed_ and active_ belong to the worker until it has been joined. Limits are copied into a job
 * when it is made, so changing them affects later transfers only.
 */
#include "net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/MainThreadQueue.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes. "a b&"
// gives "a+b%26" with spaceAsPlus and "a%20b%26" without.
std::string Encode(std::string_view text, bool spaceAsPlus) {
    std::string out;
    // The worst case is three characters for each byte, so the string never has to grow.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            // The high half of the byte comes first: '/' is 0x2F, so 2 and 15 pick "2" and "F".
            // The loop variable is unsigned, which keeps the index within 0..15 for bytes above
            // 127.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/// One transfer: its curl handle, the buffers curl reads from and writes into, and where the
/// result goes.
struct Job {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // curl does not copy the body it is given, so this must stay unchanged for as long as the
    // handle may send it.
    std::string requestBody;
    HttpResult result;
    size_t maxBody = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};
    Pending<HttpResult> pending;
    // Streams: the pieces of a 200 reply go here instead of into the body.
    uint64_t id = 0;
    std::function<bool(std::string_view)> onChunk;
    // The default is the clock's epoch, so a job without a delay is due at once.
    std::chrono::steady_clock::time_point notBefore{};
    bool cancelled = false;

    ~Job() {
        // The handle still refers to the header list, so it is cleaned up before the list is
        // freed.
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

// curl's write callback, run on the worker thread. Returning anything other than the number of
// bytes offered makes curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    if (job->onChunk) {
        long status = 0;
        // Only a 200 reply is streamed. Any other status falls through to the body, so the text of
        // a refusal reaches the caller with the result.
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) return job->onChunk(std::string_view(data, n)) ? n : 0;
    }
    // Counts the bytes really received, so it also holds for replies that announced no length and
    // for refused streams, where curl's own size limit is switched off.
    if (job->result.body.size() + n > job->maxBody) {
        job->tooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    job->result.body.append(data, n);
    return n;
}

/// The worker: one thread driving a curl multi handle. Jobs are handed over under a lock and
/// the thread is woken with curl_multi_wakeup.
class Transfers {
public:
    Transfers() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Started last, because Run uses the multi handle straight away.
        thread_ = std::thread([this] { Run(); });
    }
    ~Transfers() { Stop(); }

    /// Ends the worker thread. Transfers still running are dropped without a completion;
    /// transfers started later fail at once. Safe to call more than once.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            stop_ = true;
            curl_multi_wakeup(multi_);
        }
        // Joined with the mutex released: the worker takes it on each pass and could otherwise
        // never reach the end of its loop.
        thread_.join();
        // With the worker gone this thread may touch its lists. Handles must leave the multi
        // handle before the jobs clean them up.
        for (auto& job : active_) curl_multi_remove_handle(multi_, job->easy);
        active_.clear();
        delayed_.clear();
        incoming_.clear();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

    void Submit(std::unique_ptr<Job> job) {
        // Counted before the hand-over, so the worker cannot finish the job and lower the count
        // first. The refused path below goes through Complete too, which keeps the counts
        // balanced.
        inFlight_.fetch_add(1);
        if (!job->onChunk) requestsInFlight_.fetch_add(1);
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            std::snprintf(job->errorText, sizeof job->errorText, "%s", "the HTTP client has been shut down");
            Complete(std::move(job), CURLE_FAILED_INIT);
            return;
        }
        incoming_.push_back(std::move(job));
        curl_multi_wakeup(multi_);
    }

    /// Asks the worker to drop its kept-alive connections once no transfer runs, and waits
    /// (bounded) until it has.
    void CloseIdle() {
        std::unique_lock lock(mutex_);
        if (stopped_) return;
        closeIdle_ = true;
        curl_multi_wakeup(multi_);
        // Waiting releases the mutex so the worker can get in. After two seconds the caller goes
        // on regardless; the flag stays set and the worker acts on it once it can.
        idleClosed_.wait_for(lock, std::chrono::seconds(2), [this] { return !closeIdle_; });
    }

    int InFlight() const { return inFlight_.load(); }
    int RequestsInFlight() const { return requestsInFlight_.load(); }

    void CancelStreams() {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // Only a flag is set here, since the lists of streams belong to the worker; it collects
        // their ids on its next pass.
        cancelStreams_ = true;
        curl_multi_wakeup(multi_);
    }

    // An id that is unknown or already finished is ignored. A cancelled stream still completes,
    // with the error "Cancelled".
    void Cancel(uint64_t id) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        cancels_.push_back(id);
        curl_multi_wakeup(multi_);
    }

private:
    // Each pass takes over what callers queued, carries out cancels, starts the jobs that are due,
    // lets curl work, collects finished transfers and then sleeps.
    void Run() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                // Delayed jobs need not be waited for, as their handles are not yet in the multi
                // handle. The swap happens under the lock because other threads call
                // curl_multi_wakeup on multi_.
                if (closeIdle_ && active_.empty() && incoming_.empty()) {
                    // A fresh multi handle has an empty connection cache.
                    curl_multi_cleanup(multi_);
                    multi_ = curl_multi_init();
                    closeIdle_ = false;
                    idleClosed_.notify_all();
                }
                // New jobs pass through delayed_ even when due now. Moving them before the cancels
                // are read means a stream cancelled right after its submission is found.
                while (!incoming_.empty()) {
                    auto job = std::move(incoming_.front());
                    incoming_.pop_front();
                    delayed_.push_back(std::move(job));
                }
                // The worker's list was cleared on the pass before, so the swap also empties the
                // shared one. The cancels are then carried out without holding the lock.
                cancels.swap(cancels_);
                if (std::exchange(cancelStreams_, false)) {
                    for (auto& j : delayed_)
                        if (j->onChunk) cancels.push_back(j->id);
                    for (auto& j : active_)
                        if (j->onChunk) cancels.push_back(j->id);
                }
            }
            if (!cancels.empty()) {
                for (uint64_t id : cancels) CancelNow(id);
                cancels.clear();
                continue;  // a close of idle connections may be waiting for exactly these
            }
            // Delayed jobs (a stream reconnecting after its back-off) start once due.
            const auto now = std::chrono::steady_clock::now();
            long waitMs = 1000;
            for (auto it = delayed_.begin(); it != delayed_.end();) {
                if ((*it)->notBefore <= now) {
                    curl_multi_add_handle(multi_, (*it)->easy);
                    active_.push_back(std::move(*it));
                    it = delayed_.erase(it);
                } else {
                    // The cast rounds down, so 250.7 ms left becomes 251. Without the extra
                    // millisecond a remainder below 1 ms would give a wait of 0 and make the loop
                    // spin until the job is due.
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>((*it)->notBefore - now).count() + 1;
                    waitMs = std::min<long>(waitMs, static_cast<long>(ms));
                    ++it;
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                // The handle and result are passed on by value, because the message does not
                // survive the removal of its handle inside Finish.
                if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
            }
            // Sleeps until a socket is ready, a caller wakes it, the next delayed job is due or
            // one second has passed.
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
        }
    }

    // A delayed job was never added to the multi handle and is completed directly; an active one
    // has to be taken out by Finish. Plain requests keep id 0 and stream ids start at 1, so a
    // stream's id cannot match a request.
    void CancelNow(uint64_t id) {
        auto match = [id](auto& j) { return j->id == id; };
        if (auto it = std::find_if(delayed_.begin(), delayed_.end(), match); it != delayed_.end()) {
            std::unique_ptr<Job> job = std::move(*it);
            delayed_.erase(it);
            job->cancelled = true;
            Complete(std::move(job), CURLE_ABORTED_BY_CALLBACK);
        } else if (auto it = std::find_if(active_.begin(), active_.end(), match); it != active_.end()) {
            (*it)->cancelled = true;
            Finish((*it)->easy, CURLE_ABORTED_BY_CALLBACK);
        }
    }

    void Finish(CURL* easy, CURLcode code) {
        auto it = std::find_if(active_.begin(), active_.end(), [easy](auto& j) { return j->easy == easy; });
        if (it == active_.end()) return;
        std::unique_ptr<Job> job = std::move(*it);
        active_.erase(it);
        // The local pointer keeps the job alive until its handle has left the multi handle;
        // Complete then destroys it.
        curl_multi_remove_handle(multi_, easy);
        Complete(std::move(job), code);
    }

    // Turns a job into its result, destroys the job and posts the result. The cancelled flag is
    // looked at first and overrides whatever curl reported.
    void Complete(std::unique_ptr<Job> job, CURLcode code) {
        CURL* easy = job->easy;
        HttpResult r = std::move(job->result);
        if (job->cancelled) {
            r.ok = false;
            r.body.clear();
            r.error = "Cancelled";
        } else if (code == CURLE_OK) {
            // Here ok means that the exchange completed, whatever the status: a 404 is ok with
            // status 404 and keeps its body.
            r.ok = true;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
        } else {
            r.ok = false;
            r.body.clear();
            // The flag is needed because an abort from OnBody reaches this point as a plain write
            // error; the other code is curl's own refusal of a too large reply.
            if (job->tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                r.error = "Reply larger than " + std::to_string(job->maxBody) + " bytes";
            else if (job->errorText[0])
                r.error = job->errorText;
            else
                r.error = curl_easy_strerror(code);
        }
        Pending<HttpResult> pending = job->pending;
        const bool request = !job->onChunk;
        // Frees the handle, the buffers and the stream callback, so what is needed later was taken
        // out above.
        job.reset();
        // Posted before the count drops, so a caller that sees no transfer in flight finds
        // every completion already queued.
        MainThreadQueue::Post([pending, r = std::move(r)]() mutable { pending.Complete(std::move(r)); });
        if (request) requestsInFlight_.fetch_sub(1);
        inFlight_.fetch_sub(1);
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    // Atomic because the worker's loop reads it without the lock.
    std::atomic<bool> stop_{false};
    std::atomic<int> inFlight_{0};
    std::atomic<int> requestsInFlight_{0};
    std::mutex mutex_;      // guards incoming_, closeIdle_, stopped_ and replacing multi_
    bool stopped_ = false;  // Stop has run: no thread, no multi handle
    std::condition_variable idleClosed_;
    bool closeIdle_ = false;
    bool cancelStreams_ = false;
    std::deque<std::unique_ptr<Job>> incoming_;
    std::vector<uint64_t> cancels_;
    std::vector<uint64_t> cancels;               // worker thread only
    std::vector<std::unique_ptr<Job>> delayed_;  // worker thread only
    std::vector<std::unique_ptr<Job>> active_;   // worker thread only
};

// The first call starts the thread, whichever HttpClient function makes it, even one that only
// asks for a count.
Transfers& Worker() {
    // Made on first use, after the engine's statics, so it is stopped before they go.
    static Transfers transfers;
    return transfers;
}

// Sets the options common to all transfers. It reads the limits, so it belongs on the main thread
// like the functions that call it.
std::unique_ptr<Job> MakeJob(const std::string& url) {
    const HttpLimits limits = HttpClient::Limits();
    auto job = std::make_unique<Job>();
    job->maxBody = limits.maxBodyBytes;
    CURL* e = job->easy = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which does not go together with threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed; a 3xx reply comes back to the caller as the result.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // Ends a transfer that stays below one byte a second for stallSeconds. No total time is set,
    // so a slow reply that keeps moving may take as long as it needs.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    // curl keeps this address and that of errorText, so the job has to stay where it is on the
    // heap; moving the unique_ptr between lists does not move it.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->errorText);
    return job;
}

void PrepareRequest(Job& job, const HttpRequest& request) {
    for (const auto& h : request.headers) job.headers = curl_slist_append(job.headers, h.c_str());
    job.headers = curl_slist_append(job.headers, "Expect:");
    curl_easy_setopt(job.easy, CURLOPT_HTTPHEADER, job.headers);
    // A GET ends here, so a body in the request is not sent.
    if (request.method == "GET") {
        curl_easy_setopt(job.easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    job.requestBody = request.body;
    // This changes only the method's name on the wire. A PUT still goes through curl's POST path
    // below, which is what sends the body.
    if (request.method != "POST") curl_easy_setopt(job.easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(job.easy, CURLOPT_POST, 1L);
    curl_easy_setopt(job.easy, CURLOPT_POSTFIELDS, job.requestBody.c_str());
    curl_easy_setopt(job.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.requestBody.size()));
}

// Read and changed on the main thread only (where transfers are started).
HttpLimits gLimits;

}  // namespace

Pending<HttpResult> HttpClient::PostForm(const std::string& url, const FormFields& fields) {
    auto job = MakeJob(url);
    job->requestBody = EncodeForm(fields);
    job->headers = curl_slist_append(job->headers, "Content-Type: application/x-www-form-urlencoded");
    // curl would otherwise add "Expect: 100-continue" to larger bodies.
    job->headers = curl_slist_append(job->headers, "Expect:");
    curl_easy_setopt(job->easy, CURLOPT_HTTPHEADER, job->headers);
    curl_easy_setopt(job->easy, CURLOPT_POST, 1L);
    curl_easy_setopt(job->easy, CURLOPT_POSTFIELDS, job->requestBody.c_str());
    curl_easy_setopt(job->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->requestBody.size()));
    // Taken before the job is moved away; once submitted it may be finished and destroyed at any
    // moment.
    Pending<HttpResult> pending = job->pending;
    Worker().Submit(std::move(job));
    return pending;
}

Pending<HttpResult> HttpClient::Get(const std::string& url) {
    auto job = MakeJob(url);
    curl_easy_setopt(job->easy, CURLOPT_HTTPGET, 1L);
    Pending<HttpResult> pending = job->pending;
    Worker().Submit(std::move(job));
    return pending;
}

Pending<HttpResult> HttpClient::Send(const HttpRequest& request) {
    auto job = MakeJob(request.url);
    PrepareRequest(*job, request);
    job->notBefore = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<long>(std::max(0.0, request.delaySeconds) * 1e6));
    Pending<HttpResult> pending = job->pending;
    Worker().Submit(std::move(job));
    return pending;
}

HttpClient::Stream HttpClient::StartStream(const HttpRequest& request, std::function<bool(std::string_view)> onChunk,
                                           double delaySeconds, long idleSeconds) {
    // Starts at 1, which leaves 0 free to mean "no transfer" for callers that store the id.
    static std::atomic<uint64_t> nextId{1};
    auto job = MakeJob(request.url);
    PrepareRequest(*job, request);
    job->id = nextId.fetch_add(1);
    job->onChunk = std::move(onChunk);
    job->notBefore = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(std::max(0.0, delaySeconds) * 1000));
    // A stream has no length; only silence (not even a heartbeat) ends it.
    curl_easy_setopt(job->easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    // Replaces the stall limit set by MakeJob with the stream's own.
    curl_easy_setopt(job->easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    Stream s{job->id, job->pending};
    Worker().Submit(std::move(job));
    return s;
}

void HttpClient::Cancel(uint64_t id) { Worker().Cancel(id); }
void HttpClient::CancelStreams() { Worker().CancelStreams(); }

// Joins fields in the order given: a = "1 2" and b = "&" become "a=1+2&b=%26".
std::string HttpClient::EncodeForm(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += Encode(name, true);
        body += '=';
        body += Encode(value, true);
    }
    return body;
}

// The slash is escaped as well, so the text stays a single segment: "a/b c" becomes "a%2Fb%20c".
std::string HttpClient::EncodePathSegment(std::string_view text) { return Encode(text, false); }

HttpLimits& HttpClient::Limits() { return gLimits; }

// Includes streams, even those still waiting out a delay; the second count leaves streams out.
int HttpClient::InFlight() { return Worker().InFlight(); }
int HttpClient::RequestsInFlight() { return Worker().RequestsInFlight(); }

// Blocks the calling thread, for up to about two seconds while transfers are running.
void HttpClient::CloseIdleConnections() { Worker().CloseIdle(); }

void HttpClient::Shutdown() { Worker().Stop(); }
