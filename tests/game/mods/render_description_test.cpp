/*
 * Feeds Markdown, raw HTML and hostile input to the description renderer and compares what comes
 * out with fixed bytes or with a parsed structure. Most tests go through render(), which puts the
 * general checks on the output before handing it back; expect_exact() adds the expected bytes, and
 * shape() parses the output again where only the tree matters. Some tests call the sanitiser
 * alone, to keep Markdown from changing the input first. The rest cover the limits on size and
 * work, the policy lists, concurrent calls and the locale.
 */
#include "game/mods/render_description.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <sys/resource.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/french_locale.h"
#include "game/mods/description_html.h"
#include "support/text.h"

namespace tavrin {
namespace {

// The notice takes the place of the whole description, so tests compare the entire output with it.
constexpr std::string_view kTooHeavy =
    "<p>Cette description est trop lourde pour être affichée.</p>\n";

// Every output is checked the same way: parsed again as the page parses it, it holds only
// allowed tags and attributes (addresses absolute, of allowed schemes; rel and loading
// forced), and cleaning it again gives the same bytes. Markdown is not run again: a literal
// "*x*" left at the top level would become emphasis, so only the HTML stage is a fixed point.
std::string render(std::string_view markdown) {
  const std::string out = render_description(markdown);
  // These checks are EXPECT, so a broken one is reported and the output still reaches the caller's
  // own comparison.
  EXPECT_EQ(description_html_violation(out), std::nullopt) << "output " << out;
  EXPECT_EQ(sanitize_description_html(out), out) << "not a fixed point";
  EXPECT_TRUE(valid_utf8(out)) << out;
  return out;
}

// The parsed form of a fragment, for cases whose Part fixes a structure and not bytes:
// elements as name(children), attributes as [name=value], text in quotes.
std::string shape_of(const GumboNode* node) {
  // Text and whitespace nodes both keep their characters in v.text, so one branch reads them.
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
    return "\"" + std::string(node->v.text.text) + "\"";
  }
  // A node that is neither text nor a plain element, such as a comment, shows as "?", so one left
  // in the output breaks the expected shape instead of going unnoticed.
  if (node->type != GUMBO_NODE_ELEMENT) return "?";
  const GumboElement& e = node->v.element;
  std::string s = gumbo_normalized_tagname(e.tag);
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    s += "[" + std::string(a->name) + "=" + a->value + "]";
  }
  s += "(";
  for (unsigned i = 0; i < e.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
    // Line breaks between tags are skipped, so a shape does not depend on how the output is laid
    // out.
    if (child->type == GUMBO_NODE_WHITESPACE) continue;
    // The string ends in an opening bracket only before the first child is written: a text child
    // ends in a quote and an element in a closing bracket. Each later child therefore gets a
    // comma.
    if (s.back() != '(') s += ",";
    s += shape_of(child);
  }
  return s + ")";
}

// Parses the HTML as the content of a div and describes the resulting tree. The parser may add or
// move elements, so the shape shows what a page would hold, not what the bytes spell.
std::string shape(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  // The string copies all it needs, because the nodes belong to the output freed on the next line.
  std::string s = shape_of(output->root);
  gumbo_destroy_output(&options, output);
  // Five characters for "html(" and one for the closing bracket are cut: html(p("x")) has 12
  // characters, and the 6 from position 5 are p("x").
  return s.substr(5, s.size() - 6);  // without the html( ) around the fragment
}

struct Exact {
  std::string markdown;
  std::string html;
};

// Going through render() gives each row the general checks besides the comparison of bytes, so a
// wrong expectation that breaks the policy is reported too.
void expect_exact(const std::vector<Exact>& table) {
  for (const auto& row : table) EXPECT_EQ(render(row.markdown), row.html) << row.markdown;
}

// An extension that is off shows as its markers left in the text. Strikethrough is on and takes
// one tilde as well as two, so "H~2~O" gives a deleted 2 and not a subscript, while the carets of
// "x^2^" stay as written.
TEST(RenderDescription, MarkdownDialect) {
  expect_exact({
      {"", ""},
      {"Bonjour", "<p>Bonjour</p>\n"},
      {"~~barré~~ et ~simple~", "<p><del>barré</del> et <del>simple</del></p>\n"},
      {"```rust\nfn main() {}\n```", "<pre><code>fn main() {}\n</code></pre>\n"},
      // Off: footnotes, task lists, smart punctuation, autolinks of bare addresses.
      // "[^1]: note" is then a link reference definition.
      {"a[^1]\n\n[^1]: note",
       "<p>a<a href=\"https://modrinth.com/note\" rel=\"noopener noreferrer\">^1</a></p>\n"},
      {"- [ ] tâche", "<ul>\n<li>[ ] tâche</li>\n</ul>\n"},
      {"\"guillemets\" -- tiret...", "<p>\"guillemets\" -- tiret...</p>\n"},
      {"voir www.exemple.fr", "<p>voir www.exemple.fr</p>\n"},
      {"x^2^ H~2~O", "<p>x^2^ H<del>2</del>O</p>\n"},
  });
}

// The colons of the delimiter row leave no attribute on the cells. An align written by hand on a
// raw td is kept, as a row of RawHtml shows.
TEST(RenderDescription, TablesLoseTheirAlignment) {
  const std::string out = render("| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n");
  EXPECT_EQ(out,
            "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n<th>c</th>\n</tr>\n</thead>\n"
            "<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n<td>3</td>\n</tr>\n</tbody>\n</table>\n");
}

// A relative address is resolved against the base as a browser would do it: ".." stops at the
// root, so "../../x/./y" gives "/x/y", and backslashes count as slashes. An address that is
// refused loses only its href; the link element, its text and the forced rel remain. The host
// café.fr shows the difference between the two paths: in an absolute address it is kept as
// written, but "//café.fr/" has to be resolved, and that fails.
TEST(RenderDescription, LinksIntoTheBase) {
  expect_exact({
      {"[t](chemin/page)",
       "<p><a href=\"https://modrinth.com/chemin/page\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](/racine?x=1)",
       "<p><a href=\"https://modrinth.com/racine?x=1\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](?q=1)",
       "<p><a href=\"https://modrinth.com/?q=1\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](#ancre)",
       "<p><a href=\"https://modrinth.com/#ancre\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t]()", "<p><a href=\"https://modrinth.com/\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](../../x/./y)",
       "<p><a href=\"https://modrinth.com/x/y\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](//exemple.fr/x)",
       "<p><a href=\"https://exemple.fr/x\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"<a href=\"\\\\exemple.fr\\x\">t</a>",
       "<p><a href=\"https://exemple.fr/x\" rel=\"noopener noreferrer\">t</a></p>\n"},
      // Absolute addresses of allowed schemes stay exactly as written.
      {"[t](HTTPS://EXEMPLE.FR/A)",
       "<p><a href=\"HTTPS://EXEMPLE.FR/A\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](mailto:moi@exemple.fr)",
       "<p><a href=\"mailto:moi@exemple.fr\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](tel:+33123456789)",
       "<p><a href=\"tel:+33123456789\" rel=\"noopener noreferrer\">t</a></p>\n"},
      {"<a href=\"https://café.fr/\">t</a>",
       "<p><a href=\"https://café.fr/\" rel=\"noopener noreferrer\">t</a></p>\n"},
      // Schemes off the list, addresses that do not parse or cannot be resolved.
      {"[t](javascript:alert(1))", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](data:text/html,x)", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](file:///etc/passwd)", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](//h:99999/)", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      {"[t](https://a%20b/)", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      {"<a href=\"//café.fr/\">t</a>", "<p><a rel=\"noopener noreferrer\">t</a></p>\n"},
      // Only href on a and src on img are addresses.
      {"<blockquote cite=\"relatif/x\">c</blockquote>",
       "<blockquote cite=\"relatif/x\">c</blockquote>\n"},
      {"<q cite=\"javascript:x\">c</q>", "<p><q cite=\"javascript:x\">c</q></p>\n"},
  });
}

// A refused src leaves the image in place with its alt text and size. The loading attribute is
// written by the cleaner, after the kept ones, so an "eager" in the source is replaced and not
// merged.
TEST(RenderDescription, Images) {
  expect_exact({
      {"![Capture](img/a.png)",
       "<p><img src=\"https://modrinth.com/img/a.png\" alt=\"Capture\" loading=\"lazy\"></p>\n"},
      {"<img src=\"a.png\" loading=\"eager\" alt=\"x\">",
       "<img src=\"https://modrinth.com/a.png\" alt=\"x\" loading=\"lazy\">\n"},
      {"<img src=\"data:image/png;base64,AAAA\" alt=\"x\" width=\"3\" height=\"4\" "
       "onerror=\"alert(1)\">",
       "<img alt=\"x\" width=\"3\" height=\"4\" loading=\"lazy\">\n"},
  });
}

// Removal takes two forms. A script or style element goes with its content, leaving only the line
// break of its block, while font is unwrapped and its text stays. Attributes are judged together
// with their tag: align is kept on td but not on p, and dir on bdo but not on div.
TEST(RenderDescription, RawHtml) {
  expect_exact({
      {"<script>alert(1)</script>\n\nfin", "\n<p>fin</p>\n"},
      {"<style>p{}</style>\n\nfin", "\n<p>fin</p>\n"},
      {"<font color=red>texte</font>", "<p>texte</p>\n"},
      {"<details><summary>Plus</summary>détails</details>",
       "<details><summary>Plus</summary>détails</details>\n"},
      {"<center><kbd>K</kbd> x<sub>1</sub> y<sup>2</sup></center>",
       "<center><kbd>K</kbd> x<sub>1</sub> y<sup>2</sup></center>\n"},
      {"<p target=_blank id=i class=c style=\"color:red\" onclick=\"x()\" align=center>p</p>",
       "<p>p</p>\n"},
      {"<a href=\"https://x.fr/\" rel=\"opener\" target=\"_blank\" onmouseover=\"x()\">a</a>",
       "<p><a href=\"https://x.fr/\" rel=\"noopener noreferrer\">a</a></p>\n"},
      {"<table><tr><td align=\"right\" style=\"x\">1</td></tr></table>",
       "<table><tbody><tr><td align=\"right\">1</td></tr></tbody></table>\n"},
      {"<img src=\"https://x.fr/a.png\" width=\"10\" height=\"20\" class=\"c\">",
       "<img src=\"https://x.fr/a.png\" width=\"10\" height=\"20\" loading=\"lazy\">\n"},
      {"avant <!-- commentaire --> après", "<p>avant  après</p>\n"},
      {"<div lang=\"fr\" title=\"t\" dir=\"rtl\"><bdo dir=\"rtl\">x</bdo></div>",
       "<div lang=\"fr\" title=\"t\"><bdo dir=\"rtl\">x</bdo></div>\n"},
  });
}

// Text directly inside svg or math is kept, but their child elements go with everything in them,
// even an ordinary b or a. An svg nested in another is treated like the outer one, so its own text
// "oui" stays and the g beside it goes.
TEST(RenderDescription, ForeignContent) {
  EXPECT_EQ(shape(render("<svg><circle r=\"1\"/>texte<text>non</text><a href=\"x\">non</a></svg>")),
            "p(\"texte\")");
  EXPECT_EQ(shape(render("<math><mi>x</mi>reste<mtext><b>non</b></mtext></math>")), "p(\"reste\")");
  EXPECT_EQ(shape(render("<svg><svg><g>non</g>oui</svg></svg>")), "p(\"oui\")");
}

TEST(RenderDescription, TfootRowsStayInTheTable) {
  const std::string out = render(
      "<table><thead><tr><th>h</th></tr></thead><tfoot><tr><td>pied</td></tr></tfoot></table>");
  EXPECT_EQ(out.find("tfoot"), std::string::npos) << out;
  // With tfoot unwrapped its row stands directly in the table, and the parser puts such a row in a
  // tbody.
  EXPECT_EQ(shape(out), "table(thead(tr(th(\"h\"))),tbody(tr(td(\"pied\"))))");
}

// The HTML standard's escaping, with text escaped by the parent it ends up under.
TEST(RenderDescription, Serialisation) {
  struct Row {
    std::string html;
    std::string out;
  };
  // The parser reads the content of xmp, textarea, iframe, noembed and title as text, not as
  // elements. Once the tag around it is gone, that text stands under an ordinary parent and has to
  // be escaped: without this, the img inside the iframe row would become a real element, with its
  // onerror, at the next parse.
  const Row rows[] = {
      {"a &amp; b &lt; c &gt; d\xC2\xA0"
       "e \"q\" 'a'",
       "a &amp; b &lt; c &gt; d&nbsp;e \"q\" 'a'"},
      {"<div title='a\"b&amp;c\xC2\xA0"
       "d<>'>x</div>",
       "<div title=\"a&quot;b&amp;c&nbsp;d<>\">x</div>"},
      {"<xmp><b>gras</b></xmp>", "&lt;b&gt;gras&lt;/b&gt;"},
      {"<textarea></textarea><b>x</b>", "<b>x</b>"},
      {"<textarea><b>x</b></textarea>", "&lt;b&gt;x&lt;/b&gt;"},
      {"<iframe><img src=x onerror=alert(1)></iframe>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<noembed><img src=x></noembed>", "&lt;img src=x&gt;"},
      {"<title>&lt;b&gt;</title>", "&lt;b&gt;"},
      {"a<br>b<hr>c<wbr><img>", "a<br>b<hr>c<wbr><img loading=\"lazy\">"},
      // The parser drops a line feed right after <pre>; the one of the text stays.
      {"<pre>\n\nligne</pre>", "<pre>\n\nligne</pre>"},
      {"<pre>\nligne</pre>", "<pre>ligne</pre>"},
  };
  for (const auto& row : rows) {
    // The sanitiser is called directly because Markdown would wrap or reinterpret these fragments.
    // The checks that render() makes on the policy and the fixed point are therefore repeated
    // below.
    const std::string out = sanitize_description_html(row.html);
    EXPECT_EQ(out, row.out) << row.html;
    EXPECT_EQ(description_html_violation(out), std::nullopt) << out;
    EXPECT_EQ(sanitize_description_html(out), out) << out;
  }
}

// Script vectors: none may leave anything able to run script; render() checks the parsed
// output, and some rows also pin the expected bytes.
TEST(RenderDescription, InjectionVectors) {
  // The rows vary how a scheme is spelled (case, entities, control characters, spaces), where a
  // handler is placed, and which parsing mode the markup is in when a tag closes. Not each row
  // should lose its link: a no-break space is not trimmed from an address and cannot be part of a
  // scheme, so what follows it is a relative path under the base, as one of the pinned rows shows.
  const std::vector<std::string> vectors = {
      "[x](javascript:alert(1))",
      "[x](JaVaScRiPt:alert(1))",
      "[x](  javascript:alert(1))",
      "[x](&#106;avascript:alert(1))",
      "[x](java&#x09;script:alert(1))",
      "[x](java&#10;script:alert(1))",
      "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
      "<a href=\"&#x6A;avascript&colon;alert(1)\">x</a>",
      "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
      "<a href=\"jav\tascript:alert(1)\">x</a>",
      "<a href=\"jav\nascript:alert(1)\">x</a>",
      "<a href=\"\x01\x02 javascript:alert(1)\">x</a>",
      "<a href=\" \t\njavascript:alert(1)\">x</a>",
      "<a href=\"&#0;javascript:alert(1)\">x</a>",
      "<a href=\"&nbsp;javascript:alert(1)\">x</a>",
      "<a href=\"\xC2\xA0javascript:alert(1)\">x</a>",
      "<a href=\"vbscript:msgbox(1)\">x</a>",
      "<a href='javascript:alert(1)'>x</a>",
      "<a href=javascript:alert(1)>x</a>",
      "<A HREF=\"JAVASCRIPT:alert(1)\">x</A>",
      "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
      "![x](data:image/svg+xml,<svg onload=alert(1)>)",
      "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">",
      "<img src=x onerror=alert(1)>",
      "<img src=\"x\" ONERROR=\"alert(1)\">",
      "<img/src=x/onerror=alert(1)>",
      "<body onload=alert(1)>",
      "<div onmouseover=\"alert(1)\">x</div>",
      "<details open ontoggle=alert(1)>",
      "<video><source onerror=alert(1)></video>",
      "<input autofocus onfocus=alert(1)>",
      "<svg><script>alert(1)</script></svg>",
      "<svg onload=alert(1)>",
      "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
      "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
      "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
      "<svg><style><img src=x onerror=alert(1)></style></svg>",
      "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
      "<math><mi><mglyph><svg><mtext><textarea><path id=\"</textarea><img onerror=alert(1) "
      "src=1>\">",
      "<math><annotation-xml encoding=\"text/html\"><img src=x onerror=alert(1)>",
      "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
      "<table><tr><td><style><img src=x onerror=alert(1)></style></td></tr></table>",
      "<table><style><img src=x onerror=alert(1)></style></table>",
      "<table><td><script>alert(1)</script>",
      "<style><img src=x onerror=alert(1)></style>",
      "<style>@import 'javascript:alert(1)';</style>",
      "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
      "<template><script>alert(1)</script><img src=x onerror=alert(1)></template>",
      "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
      "<iframe src=\"javascript:alert(1)\"></iframe>",
      "<iframe><img src=x onerror=alert(1)></iframe>",
      "<object data=\"javascript:alert(1)\"></object><embed src=\"javascript:alert(1)\">",
      "<form action=\"javascript:alert(1)\"><button formaction=javascript:alert(1)>x</button>"
      "</form>",
      "<form><input type=submit formaction=\"javascript:alert(1)\"></form>",
      "<!--><img src=x onerror=alert(1)>-->",
      "<!-- --!><img src=x onerror=alert(1)> -->",
      "<!--<img src=\"--><img src=x onerror=alert(1)//\">",
      "<![CDATA[><img src=x onerror=alert(1)>]]>",
      "<?xml version=\"1.0\"?><img src=x onerror=alert(1)>",
      "<!DOCTYPE html><img src=x onerror=alert(1)>",
      "<a href=\"https://x.fr/\" title=\"\"><img src=x onerror=alert(1)>\">x</a>",
      "<a title='x\" onmouseover=\"alert(1)'>x</a>",
      "<a title=\"x&quot; onmouseover=&quot;alert(1)\">x</a>",
      "<a title=\"x\xC2\xA0onmouseover=alert(1)\">x</a>",
      "<a href=\"https://x.fr/\"\xC2\xA0onmouseover=\"alert(1)\">x</a>",
      "<div style=\"background:url(javascript:alert(1))\">x</div>",
      "<link rel=stylesheet href=\"javascript:alert(1)\"><meta http-equiv=refresh "
      "content=\"0;url=javascript:alert(1)\">",
      "<base href=\"javascript:alert(1)//\"><a href=\"x\">x</a>",
      "<scr<script>ipt>alert(1)</scr</script>ipt>",
      "<<script>script>alert(1)<</script>/script>",
      "<script\x0c>alert(1)</script>",
      "<plaintext><img src=x onerror=alert(1)>",
      "<xmp></xmp><img src=x onerror=alert(1)></xmp>",
      "<noembed></noembed><img src=x onerror=alert(1)>",
      "<select><template><img src=x onerror=alert(1)></template></select>",
      "<a href=\"javascript&#58;alert(1)\">x</a>",
      "<a href=\"javascript&#x3A;alert(1)\">x</a>",
      "<a href=\"javascript&#0000058alert(1)\">x</a>",
      "<a href=\"ja&Tab;vascript:alert(1)\">x</a>",
      "<a href=\"ja&NewLine;vascript:alert(1)\">x</a>",
      "<img src=\"javascript:alert(1)\">",
      "<img src=\"  JAVASCRIPT:alert(1)\">",
      "<a href=\"\\u006aavascript:alert(1)\">x</a>",
      "[x](<javascript:alert(1)>)",
      "<javascript:alert(1)>",
      "[a]: javascript:alert(1)\n\n[x][a]",
  };
  for (const auto& vector : vectors) {
    SCOPED_TRACE(vector);
    const std::string out = render(vector);
    // Text is written with its opening bracket escaped, so a script tag that is merely displayed
    // does not match; only one written as a tag does.
    EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  }
  // A few whose surviving form is pinned.
  expect_exact({
      {"[x](&#106;avascript:alert(1))", "<p><a rel=\"noopener noreferrer\">x</a></p>\n"},
      {"<a href=\"\xC2\xA0javascript:alert(1)\">x</a>",
       "<p><a href=\"https://modrinth.com/%C2%A0javascript:alert(1)\" "
       "rel=\"noopener noreferrer\">x</a></p>\n"},
      {"<svg><script>alert(1)</script></svg>", "<p></p>\n"},
      {"<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>", "\n"},
      {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
       "<p></p><p title=\"</noscript><img src=x onerror=alert(1)>\"></p>\n"},
      {"<a title='x\" onmouseover=\"alert(1)'>x</a>",
       "<p><a title=\"x&quot; onmouseover=&quot;alert(1)\" rel=\"noopener "
       "noreferrer\">x</a></p>\n"},
  });
}

// Shapes the parser rebuilds differently once a tag has been unwrapped still end as a fixed
// point; render() checks it for each.
TEST(RenderDescription, UnwrappingKeepsAFixedPoint) {
  // In the first row the button keeps the div from closing the paragraph. Take the button away and
  // the div stands directly in the p, which the next parse ends before the div, giving another
  // tree. Cleaning only once would therefore return bytes that change when cleaned again.
  const std::vector<std::string> inputs = {
      "<p><button><div>x</div></button></p>",
      "<a href=\"/1\"><object><a href=\"/2\">y</a></object></a>",
      "<ul><li>a<menu><li>b</li></menu></li></ul>",
      "<p><button><hr></button></p>",
      "<table><tfoot><tr><td>1</td></tr></tfoot></table>",
      "<b><p>x</b>y</p>",
      "<table><tr><td>a</td></tr><font>texte</font></table>",
      "x&#13;y",
      "<dl><dt>a<dialog><dt>b</dialog></dl>",
      "<h1><span><h2>x</h2></span></h1>",
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    // The returned text is not needed: the checks inside render() are the test.
    render(input);
  }
}

// An <a> left open before many <pre> is moved a bounded depth per parse, so each cleaning
// rebuilds it a little further down: it takes many passes to settle.
TEST(RenderDescription, AMisnestedLinkSettlesAfterManyPasses) {
  for (int pres : {72, 300}) {
    SCOPED_TRACE(pres);
    std::string html = "<a>";
    for (int i = 0; i < pres; ++i) html += "<pre>";
    // Links do not nest, so the second a makes the parser close the first, still open above all
    // the pre elements; that is what starts the moving.
    html += "<p><a>";
    const std::string out = sanitize_description_html(html);
    // The notice is itself a fixed point and breaks no rule, so without this line giving up on the
    // input would pass the two checks below.
    EXPECT_NE(out, kTooHeavy);
    EXPECT_EQ(description_html_violation(out), std::nullopt) << out;
    EXPECT_EQ(sanitize_description_html(out), out) << "not a fixed point";
  }
}

TEST(RenderDescription, InvalidUtf8AndControls) {
  // The length is given because the text holds a NUL, which would end a plain C string after the
  // b. The bytes FF and C3 and the NUL each become one replacement character; the bracket after C3
  // is no continuation byte and stays.
  const std::string out = render(std::string("a\xFF\xC3(b\0c", 7));
  EXPECT_EQ(out,
            "<p>a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD"
            "c</p>\n");
}

// Longer texts than the mod platform accepts are cut between two characters.
TEST(RenderDescription, LongTextIsCut) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "é";  // 140,000 bytes
  const std::string out = render(text);
  // The cut is at 128 KiB, 131,072 bytes, which is 65,536 of the 70,000 é. The paragraph tags are
  // added after the cut and do not count towards it.
  EXPECT_EQ(out, "<p>" + std::string(text.data(), 128 * 1024) + "</p>\n");
}

// Crafted nesting that would hold the parser for minutes or take gigabytes gets a short
// French notice instead; ordinary depth is rendered.
TEST(RenderDescription, Budget) {
  // The same refusal is checked on both ways in: nested elements given straight to the sanitiser,
  // and 100,000 quote markers that Markdown would turn into as many nested blockquotes.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div>";
  EXPECT_EQ(sanitize_description_html(deep), kTooHeavy);
  EXPECT_EQ(render(std::string(100000, '>')), kTooHeavy);

  // The b elements are still open when their div closes, so the parser opens all of them again
  // inside each later div: 1000 times 1000 makes a million elements from about 27 kB. The titles
  // must differ, because the parser reopens no more than three identical formatting elements.
  std::string reopened = "<div>";
  for (int i = 0; i < 1000; ++i) reopened += "<b title=\"" + std::to_string(i) + "\">";
  reopened += "</div>";
  for (int i = 0; i < 1000; ++i) reopened += "<div>x</div>";
  EXPECT_EQ(render(reopened), kTooHeavy);

  // The counterpart of the refusals: 300 nested quotes are within the budget, so tightening it too
  // far fails here.
  const std::string quotes = render(std::string(300, '>') + " fond");
  EXPECT_NE(quotes.find("fond"), std::string::npos);
  EXPECT_NE(quotes, kTooHeavy);
}

// The table extension fills every row up to the header's width: a wide header over many
// short rows, 36 kB of text, once asked cmark for about 9 GB. In a child held to 2 GiB of
// address space such a description would end the process; it gets the notice instead.
TEST(RenderDescriptionDeathTest, AWideTableOfShortRowsGetsTheNotice) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitiser reserves more address space than the limit";
#endif
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The header has 6000 columns and each of the 6000 rows fills one, so completing the rows would
  // take 36 million cells.
  const std::string wide =
      repeat("|a", 6000) + "\n" + repeat("|-", 6000) + "\n" + repeat("x\n", 6000);
  // In this style the child runs the test program afresh instead of continuing a copy of the
  // parent, so threads left by other tests cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The limit is set in the child alone and does not touch the other tests. Exit code 2 means that
  // the limit could not be set and 1 that something other than the notice came out; a child ended
  // by a failed allocation does not return 0 either, so each of these fails the test.
  EXPECT_EXIT(
      {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t{2048} << 20;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        _exit(render_description(wide) == kTooHeavy ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RenderDescription, BaseComesFromTheBuild) {
  // The expected links and images of the other tests are written out with this address, so a build
  // with another base fails them too.
  EXPECT_EQ(description_base().href(), "https://modrinth.com/");
}

// The lists match exact lower-case names, so "A" and "HTTP" are refused and the caller must
// lower-case first. rel and loading are refused because the cleaner writes its own values for
// them. An attribute is also refused when its tag is: title does not pass on script.
TEST(RenderDescription, PolicyLists) {
  EXPECT_FALSE(description_tag_allowed("script"));
  EXPECT_FALSE(description_tag_allowed("style"));
  EXPECT_FALSE(description_tag_allowed("tfoot"));
  EXPECT_FALSE(description_tag_allowed("A"));
  EXPECT_TRUE(description_tag_allowed("wbr"));
  EXPECT_FALSE(description_attribute_allowed("a", "rel"));
  EXPECT_FALSE(description_attribute_allowed("img", "loading"));
  EXPECT_FALSE(description_attribute_allowed("tfoot", "align"));
  EXPECT_FALSE(description_attribute_allowed("script", "title"));
  EXPECT_TRUE(description_attribute_allowed("th", "scope"));
  EXPECT_TRUE(description_attribute_allowed("span", "lang"));
  EXPECT_TRUE(description_scheme_allowed("openpgp4fpr"));
  EXPECT_FALSE(description_scheme_allowed("javascript"));
  EXPECT_FALSE(description_scheme_allowed("HTTP"));  // schemes arrive lower-cased
}

// Concurrent calls give what a lone call gives. cmark-gfm switches the special characters
// of its extensions in one table of the whole process on each parse, so without the lock
// a parse running beside another one loses strikethrough now and then.
TEST(RenderDescription, ConcurrentCalls) {
  const std::string text = "# Titre\n\n| a |\n|---|\n| ~~b~~ |\n\n~c~ [lien](x) <img src=y>";
  const std::string expected = render_description(text);
  // The reference is made before a thread starts and must contain the strikethrough; if it had
  // already lost it, the threads could agree with a wrong result.
  ASSERT_NE(expected.find("<td><del>b</del></td>"), std::string::npos) << expected;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock. The vector keeps its size
  // while the threads hold references into it, and the counts are read only after the joins.
  std::vector<int> wrong(8, 0);
  for (auto& w : wrong) {
    threads.emplace_back([&w, &text, &expected] {
      // A comparison that differs adds 1, so each counter holds how many of its thread's 200
      // renders went wrong.
      for (int i = 0; i < 200; ++i) w += render_description(text) != expected;
    });
  }
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

// Players run the launcher under a French locale: the same bytes come out.
TEST(RenderDescription, FrenchLocale) {
  // The texts hold what a locale could alter: decimal commas, port numbers, a list's start value,
  // numeric IPv4 and IPv6 hosts, accented capitals and a no-break space.
  const std::vector<std::string> texts = {
      "| 1,5 | 2 |\n|--:|--|\n| 3 | 4 |", "[t](//h:8080/a?b=1,5)",
      "<ol start=\"3\"><li>x</li></ol>",
      "<a href=\"//0x7f.1/\">ip</a> <a href=\"//[::1]:65535/\">v6</a>", "É À ç\xC2\xA0!"};
  // The reference outputs are made before the French locale is set up, so the locale is the only
  // difference between the two runs.
  std::vector<std::string> in_c;
  for (const auto& t : texts) in_c.push_back(render(t));
  test::FrenchLocale french;
  // A machine without a French locale skips the comparison and gives the reason, since rendering
  // again under the same locale would prove nothing.
  if (!french.active()) GTEST_SKIP() << french.error();
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(render(texts[i]), in_c[i]) << texts[i];
}

}  // namespace
}  // namespace tavrin
