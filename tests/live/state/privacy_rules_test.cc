#include "live/state/privacy_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace live {
namespace {

TEST(PrivacyRules, StoresUrlsThatHoldNoSecrets) {
  const std::string urls[] = {
      "http://shop.test",
      "https://shop.test/",
      "https://shop.test:8443/a/b.html?page=2&sort=price_desc",
      "https://[2001:db8::1]/",
      "https://shop.test/app.3f9a8c1d2e4b5a6f.js",  // random names of files are normal
      "https://shop.test/js/jquery.js?ver=3.6.0&v=1699999999999",
      "https://fonts.test/css2?family=Roboto+Slab:wght@400;700&display=swap",
      "https://shop.test/?title=a-long-article-title-from-2021-about-things",
      "https://shop.test/?selector=getElementsByTagNameAndClass",
      "https://shop.test/?date=2023-11-22-10-15-30",
      "https://shop.test/?token=&author=smith&keyword=shoes&country_code=uk&pinned=1",  // no value; other
                                                                                        // words
      "https://shop.test/?a=123456789012345",                                           // fifteen digits
      "https://shop.test/?to=https%3A%2F%2Fother.test%2F%3Fpage%3D2",
      "https://shop.test/map;zoom=3;layer=roads/tile.png",
      "https://shop.test/eyJ/a.b",
      "https://shop.test/" + std::string(4096 - 18, 'a'),
  };
  for (const std::string& url : urls) EXPECT_TRUE(MayStoreUrl(url)) << url;
}

TEST(PrivacyRules, StoresNoUrlWithASecret) {
  const struct {
    std::string url, why;
  } cases[] = {
      {"", "no URL"},
      {"https://", "no host"},
      {"wss://shop.test/", "another scheme"},
      {"https://ann:hunter2@shop.test/", "a password"},
      {"https://ann@shop.test/", "a user"},
      {"https://shop.test/a\nb", "a control character"},
      {"https://shop.test/" + std::string(4097 - 18, 'a'), "too long"},
      {"https://shop.test/?access_token=x", "a token, whatever its value"},
      {"https://shop.test/?page=2&Session-Id=42", "a session"},
      {"https://shop.test/?PHPSESSID=4", "a session's usual name"},
      {"https://shop.test/?a;sid=4", "after a semicolon"},
      {"https://shop.test/?new_password=rose", "a password"},
      {"https://shop.test/?X-Amz-Signature=a", "a signature"},
      {"https://shop.test/?sv=2020&sig=a", "a signature, short"},
      {"https://shop.test/back?code=4&state=ok", "a login's way back"},
      {"https://shop.test/?%74oken=x", "an escaped name"},
      {"https://shop.test/?to=https%3A%2F%2Fother.test%2F%3Ftoken%3D2", "in a URL in a value"},
      {"https://shop.test/?to=a%253Ftoken%253D2", "escaped twice"},
      {"https://shop.test/?v=d41d8cd98f00b204e9800998ecf8427e", "hexadecimal"},
      {"https://shop.test/?u=123e4567-e89b-42d3-a456-426614174000", "a UUID"},
      {"https://shop.test/?x=dGhpcyBpcyBhIHNlY3JldA", "base64"},
      {"https://shop.test/?q3hx9z8c7v6b5n4m", "without a name"},
      {"https://shop.test/?n=4111111111111111", "sixteen digits"},
      {"https://shop.test/?n=" + std::string(40, 'q'), "forty letters"},
      {"https://shop.test/?cart=home.q3hx9z8c7v6b5n4m", "a part of a value"},
      {"https://shop.test/buy;jsessionid=1/pay", "in the path"},
      {"https://shop.test/verify/eyJhbGciOiJI.eyJzdWIi.c2ln", "a signed token in the path"},
  };
  for (const auto& row : cases) EXPECT_FALSE(MayStoreUrl(row.url)) << row.why << ": " << row.url;
}

TEST(PrivacyRules, StoresHeadersOfTheListOnly) {
  const struct {
    std::string headers;
    bool stored;
  } cases[] = {
      {"", true},
      {"Accept: */*\r\nAccept-Language: en\r\nOrigin: https://shop.test\r\nUser-Agent: x\r\n\r\n", true},
      {"sec-fetch-dest: script\r\nSec-CH-UA-Platform: \"Linux\"\r\nDNT: 1\r\n\r\n", true},
      {"Referer: https://shop.test/?page=2\r\n\r\n", true},
      {"Referer: https://shop.test/?token=2\r\n\r\n", false},
      {"Accept: */*\r\nCookie: a=b\r\n\r\n", false},
      {"authorization: Basic x\r\n\r\n", false},
      {"X-Api-Key: 1\r\n\r\n", false},
      {"Accept-Token: 1\r\n\r\n", false},
      {"Sec-Secret: 1\r\n\r\n", false},
  };
  for (const auto& row : cases) EXPECT_EQ(MayStoreHeaders(row.headers), row.stored) << row.headers;
}

}  // namespace
}  // namespace live
