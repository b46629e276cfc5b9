#include "platform/Link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::linkFromText;

TEST(LinkTest, AbsoluteLinks) {
    for (const std::string text :
         {"https://example.com/", "HTTPS://EXAMPLE.COM", "http://[::1]:8080/a?b=c#d",
          "https://user:word@example.com/2/kst", "mailto:a@b", "a:b", "z9+-.:x", "https:/",
          "https://a/%20%aF%00", "https://a/-._~:/?#[]@!$&'()*+,;=", "file:///etc/passwd", "a::"}) {
        const auto link = linkFromText(text);
        ASSERT_TRUE(link) << text;
        EXPECT_EQ(link->text, text);
    }
}

TEST(LinkTest, Scheme) {
    EXPECT_EQ(linkFromText("https://a:1/b:c")->scheme(), "https");
    EXPECT_EQ(linkFromText("HttpS://a")->scheme(), "HttpS");
    EXPECT_EQ(linkFromText("a:b")->scheme(), "a");
}

TEST(LinkTest, WhatIsNoAbsoluteLink) {
    for (const std::string_view text : {"",
                                        ":",
                                        "https",
                                        "https:",
                                        "://a",
                                        ":a",
                                        "//example.com/",
                                        "/2/kst",
                                        "example.com/2",
                                        "9a:b",
                                        "+a:b",
                                        "-a:b",
                                        ".a:b",
                                        "a b:c",
                                        "a_b:c",
                                        "h\xC3\xA9:a",
                                        "https://a b",
                                        " https://a",
                                        "https://a ",
                                        "https://a\n",
                                        "https://a/%",
                                        "https://a/%2",
                                        "https://a/%2G",
                                        "https://a/%G2",
                                        "https://a/%g2",
                                        "https://a/%%20",
                                        "https://a/<",
                                        "https://a/>",
                                        "https://a/\"",
                                        "https://a/\\",
                                        "https://a/^",
                                        "https://a/`",
                                        "https://a/{b}",
                                        "https://a/|",
                                        "https://a/\x7F",
                                        "https://a/\xC3\xA9",
                                        "https://a/\x01"}) {
        EXPECT_FALSE(linkFromText(text)) << text;
    }
    EXPECT_FALSE(linkFromText(std::string_view("https://a/\0b", 12)));
}

TEST(LinkTest, EqualWhenTheTextsAre) {
    EXPECT_EQ(linkFromText("https://a"), linkFromText("https://a"));
    EXPECT_NE(linkFromText("https://a"), linkFromText("https://A"));
}

} // namespace
