#include "platform/services/image/image_commands.hpp"

#include "platform/services/image/image_decoder.hpp"
#include "platform/services/image/image_file.hpp"
#include "platform/services/resources/resource_table.hpp"

#include <filesystem>

namespace zs {

namespace {

struct NewImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    static NewImage read(ArgumentReader& args) {
        return {.rgba = args.required<std::vector<std::uint8_t>>("rgba"),
                .width = args.required<std::uint32_t>("width"),
                .height = args.required<std::uint32_t>("height")};
    }
};

struct FromBytes {
    std::vector<std::uint8_t> bytes;
    static FromBytes read(ArgumentReader& args) {
        return {.bytes = args.required<std::vector<std::uint8_t>>("bytes")};
    }
};

struct FromPath {
    std::string path;
    static FromPath read(ArgumentReader& args) { return {.path = args.required<std::string>("path")}; }
};

struct ImageId {
    std::uint64_t rid = 0;
    static ImageId read(ArgumentReader& args) { return {.rid = args.required<std::uint64_t>("rid")}; }
};

void reject(const CommandCall& call, const Error& error) {
    call.resolver.reject(error.message());
}

// Keeps the image of pixels for the calling page and answers its id.
void keep(const CommandCall& call, ResourceTable& table, Result<PageImage> image) {
    if (!image)
        return reject(call, image.error());
    const std::uint64_t bytes = image->rgba.size();
    auto id = table.add(call.webview_label, std::make_shared<PageImage>(std::move(*image)), bytes);
    if (!id)
        return reject(call, id.error());
    call.resolver.resolve(*id);
}

// Decodes the image in room reserved for its pixels beforehand, so that images still being decoded count
// against the page's share too, keeps it for the calling page and answers its id. On the task pool.
void decode_and_keep(const CommandCall& call, ResourceTable& table, const ImageDecoder* decoder,
                     std::span<const std::uint8_t> bytes) {
    if (!decoder)
        return reject(call, Error::message("images cannot be decoded on this system"));
    auto judged = judge_encoded_image(bytes);
    if (!judged)
        return reject(call, judged.error());
    auto room = table.reserve(call.webview_label, judged->rgba_bytes());
    if (!room)
        return reject(call, room.error());
    auto image = decoder->decode(judged->format, bytes);
    if (!image)
        return reject(call, image.error());
    const std::uint64_t held = image->rgba.size();
    auto id = table.add(std::move(*room), std::make_shared<PageImage>(std::move(*image)), held);
    if (!id)
        return reject(call, id.error());
    call.resolver.resolve(*id);
}

// The page's image `rid`, or null once the call is rejected.
std::shared_ptr<const PageImage> image_of(const CommandCall& call, const ResourceTable& table,
                                          std::uint64_t rid) {
    auto image = table.find<PageImage>(call.webview_label, rid);
    if (!image)
        reject(call, Error::message("no image has the id " + std::to_string(rid)));
    return image;
}

// The pixels as the JSON array of their bytes, written directly: a JSON value of millions of numbers would
// take seconds to build and serialise.
std::string rgba_json(std::span<const std::uint8_t> rgba) {
    std::string json;
    json.reserve(rgba.size() * 4 + 2);
    json.push_back('[');
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (i != 0)
            json.push_back(',');
        const unsigned value = rgba[i];
        if (value >= 100)
            json.push_back(static_cast<char>('0' + value / 100));
        if (value >= 10)
            json.push_back(static_cast<char>('0' + value / 10 % 10));
        json.push_back(static_cast<char>('0' + value % 10));
    }
    json.push_back(']');
    return json;
}

} // namespace

Result<void> ImageCommands::init(const PluginContext& context) {
    auto table = context.app.services().find<ResourceTable>();
    if (!table)
        return fail_message("the image service needs the resources service");
    // Null where the backend cannot decode: the page can still make images of pixels.
    std::shared_ptr<const ImageDecoder> decoder = context.app.services().find<ImageDecoder>();
    // Decoding, and the pixels' answer, take the task pool: a large or costly image never holds up the
    // main thread.
    CommandRegistry& commands = context.commands;
    std::vector<Result<void>> added;
    added.push_back(commands.add<NewImage>(
        context.key("new"), CommandThread::Main, [table](const CommandCall& call, NewImage args) {
            keep(call, *table, make_page_image(std::move(args.rgba), args.width, args.height));
        }));
    added.push_back(commands.add<FromBytes>(context.key("from_bytes"), CommandThread::Pool,
                                            [table, decoder](const CommandCall& call, FromBytes args) {
                                                decode_and_keep(call, *table, decoder.get(), args.bytes);
                                            }));
    added.push_back(commands.add<FromPath>(
        context.key("from_path"), CommandThread::Pool,
        [table, decoder](const CommandCall& call, FromPath args) {
            std::vector<std::filesystem::path> dirs;
            for (auto dir : {call.app.path().app_data_dir(), call.app.path().app_cache_dir()})
                if (dir)
                    dirs.push_back(std::move(*dir));
            auto bytes = read_page_image_file(args.path, dirs);
            if (!bytes)
                return reject(call, bytes.error());
            decode_and_keep(call, *table, decoder.get(), *bytes);
        }));
    added.push_back(commands.add<ImageId>(
        context.key("rgba"), CommandThread::Pool, [table](const CommandCall& call, ImageId args) {
            if (auto image = image_of(call, *table, args.rid))
                call.resolver.respond(InvokeResponse::success_json(rgba_json(image->rgba)));
        }));
    added.push_back(commands.add<ImageId>(
        context.key("size"), CommandThread::Main, [table](const CommandCall& call, ImageId args) {
            if (auto image = image_of(call, *table, args.rid))
                call.resolver.resolve({{"width", image->width}, {"height", image->height}});
        }));
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
