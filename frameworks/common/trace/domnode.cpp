// The small XML reader and writer of log4crc.xml. The reader takes the subset the file may
// use: a declaration, comments, a document type or CDATA (skipped), elements with attributes
// in double quotes (no escapes, no entities). Line ends are dropped from character content
// and only the last piece of an element's text is kept as its value. The writer gives the
// one form in which a level change leaves the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fichier_atomique.h"
#include "log4c.h"
#include "trace_interne.h"

namespace {

// A tag that would open one more element than this is refused. Writing, searching and freeing a
// tree recurse as deep as it is nested, so a higher limit also costs call stack there.
constexpr size_t kProfondeurMax = 10000;  // the parser's stack
// "#" cannot begin a name in the reader, so no element that was read can be mistaken for a
// comment.
constexpr const char* kCommentaire = "#comment";

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes above 127 count as letters, which admits accented names in any encoding. The cast matters
// because char may be signed, and o > 127 would then never hold.
bool debut_nom(char c) {
  const auto o = static_cast<unsigned char>(c);
  return (o >= 'A' && o <= 'Z') || (o >= 'a' && o <= 'z') || o == '_' || o > 127;
}

bool suite_nom(char c) { return debut_nom(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Reads the text in one forward pass, with i_ as position and pile_ as the chain of open elements.
// pile_ holds plain pointers into the tree that racine_ owns; they stay valid when a list of
// children grows, because only the owning pointers move and not the nodes. The text is a view and
// must outlive the reader, while nodes keep copies. An object serves for one document, since
// lire() gives the root away.
class Lecteur {
 public:
  explicit Lecteur(std::string_view texte) : s_(texte) {}

  // The root element, or null when the document does not parse.
  std::unique_ptr<sd_domnode_t> lire() {
    // Blanks are dropped before each piece, so the space between elements never becomes a value.
    while (true) {
      while (i_ < s_.size() && blanc(s_[i_])) ++i_;
      if (i_ >= s_.size()) break;
      if (s_[i_] == '<') {
        if (!balise()) return nullptr;
      } else {
        texte();
      }
    }
    // racine_ is set as soon as the root element opens, so the stack must be checked too:
    // "<a><b></b>" has a root but leaves a open.
    if (!racine_ || !pile_.empty()) {
      sd_error("parse error");
      return nullptr;
    }
    return std::move(racine_);
  }

 private:
  // substr throws when i_ lies past the end, so callers check the position first.
  bool commence(std::string_view motif) const { return s_.substr(i_).starts_with(motif); }

  bool sauter_jusqua(std::string_view fin) {
    const auto p = s_.find(fin, i_);
    if (p == std::string_view::npos) {
      sd_error("parse error");
      return false;
    }
    i_ = p + fin.size();
    return true;
  }

  std::string nom() {
    const size_t debut = i_;
    while (i_ < s_.size() && suite_nom(s_[i_])) ++i_;
    return std::string(s_.substr(debut, i_ - debut));
  }

  bool balise() {
    // The order matters: "<!" also begins comments and CDATA sections, and if it were tested first
    // they would end at their first ">".
    if (commence("<?")) return sauter_jusqua("?>");
    if (commence("<!--")) return commentaire();
    if (commence("<![CDATA[")) return sauter_jusqua("]]>");
    if (commence("<!")) return sauter_jusqua(">");
    if (commence("</")) return fermeture();
    return ouverture();
  }

  bool commentaire() {
    // The blanks after the opening mark are dropped because the writer puts one back; otherwise a
    // comment would gain a blank at each rewrite.
    i_ += 4;
    while (i_ < s_.size() && blanc(s_[i_])) ++i_;
    const auto fin = s_.find("-->", i_);
    if (fin == std::string_view::npos) {
      sd_error("parse error");
      return false;
    }
    // A comment outside the root has no parent to hold it, so it is skipped and will be lost when
    // the document is written.
    if (!pile_.empty()) {
      auto noeud = std::make_unique<sd_domnode_t>();
      noeud->name = kCommentaire;
      noeud->value = std::string(s_.substr(i_, fin - i_));
      pile_.back()->children.push_back(std::move(noeud));
    }
    i_ = fin + 3;
    return true;
  }

  bool fermeture() {
    i_ += 2;
    const std::string n = nom();
    while (i_ < s_.size() && blanc(s_[i_])) ++i_;
    if (i_ >= s_.size() || s_[i_] != '>' || pile_.empty()) {
      sd_error("parse error");
      return false;
    }
    ++i_;
    // Only the innermost open element can close, and names must match exactly, case included:
    // "<a><b></a>" fails at "</a>" because b is on top.
    if (n != pile_.back()->name) {
      sd_error("got </%s> instead of </%s>\n", n.c_str(), pile_.back()->name.c_str());
      return false;
    }
    pile_.pop_back();
    return true;
  }

  bool ouverture() {
    ++i_;
    // An empty stack with a root already set means that the root has closed, so a second top-level
    // element is refused.
    if (i_ >= s_.size() || !debut_nom(s_[i_]) || (pile_.empty() && racine_)) {
      sd_error("parse error");
      return false;
    }
    auto noeud = std::make_unique<sd_domnode_t>();
    noeud->name = nom();
    while (true) {
      while (i_ < s_.size() && blanc(s_[i_])) ++i_;
      if (i_ >= s_.size()) {
        sd_error("parse error");
        return false;
      }
      // An element closed this way is attached but never pushed, since nothing can follow inside
      // it. A "/" without ">" after it ends up as a wrong character below.
      if (commence("/>")) {
        i_ += 2;
        rattacher(std::move(noeud));
        return true;
      }
      if (s_[i_] == '>') {
        ++i_;
        // The depth is checked before the node is attached, so a refused element never enters the
        // tree.
        if (pile_.size() >= kProfondeurMax) {
          sd_error("parser stack overflow");
          return false;
        }
        pile_.push_back(rattacher(std::move(noeud)));
        return true;
      }
      if (debut_nom(s_[i_])) {
        if (!attribut(*noeud)) return false;
        continue;
      }
      // A stray character inside a tag is reported and skipped, and the document can still parse.
      sd_error("wrong XML input '%c'", s_[i_]);
      ++i_;
    }
  }

  bool attribut(sd_domnode_t& element) {
    auto attr = std::make_unique<sd_domnode_t>();
    attr->name = nom();
    // A second index looks past the blanks, so that i_ moves on only when "=" follows. Without it
    // the attribute gets an empty value and not an absent one.
    size_t j = i_;
    while (j < s_.size() && blanc(s_[j])) ++j;
    if (j < s_.size() && s_[j] == '=') {
      i_ = j + 1;
      while (i_ < s_.size() && blanc(s_[i_])) ++i_;
      if (i_ >= s_.size() || s_[i_] != '"') {
        sd_error("parse error");
        return false;
      }
      const auto fin = s_.find('"', i_ + 1);
      if (fin == std::string_view::npos) {
        sd_error("parse error");
        return false;
      }
      attr->value = std::string(s_.substr(i_ + 1, fin - i_ - 1));
      i_ = fin + 1;
    } else {
      attr->value = std::string();
    }
    // Duplicate names are all kept; sd_domnode_attrs_get then returns the first.
    element.attrs.push_back(std::move(attr));
    return true;
  }

  sd_domnode_t* rattacher(std::unique_ptr<sd_domnode_t> noeud) {
    // The address is taken before the move, which leaves noeud null.
    sd_domnode_t* p = noeud.get();
    if (pile_.empty()) {
      racine_ = std::move(noeud);
    } else {
      pile_.back()->children.push_back(std::move(noeud));
    }
    return p;
  }

  // Character content up to the next markup, line end or '&'; it replaces the value.
  void texte() {
    // The character must be consumed here, or lire() would come back to it for ever. In "a&b" the
    // value is first "a", then "&" is skipped and "b" replaces it.
    if (pile_.empty() || s_[i_] == '&') {
      sd_error("wrong XML input '%c'", s_[i_]);
      ++i_;
      return;
    }
    const size_t debut = i_;
    while (i_ < s_.size() && s_[i_] != '<' && s_[i_] != '\n' && s_[i_] != '\r' && s_[i_] != '&')
      ++i_;
    // Trailing blanks stay in the value, unlike leading ones: " 42 <" gives "42 ".
    pile_.back()->value = std::string(s_.substr(debut, i_ - debut));
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<sd_domnode_t*> pile_;
  std::unique_ptr<sd_domnode_t> racine_;
};

void ecrire_noeud(std::string& sortie, const sd_domnode_t& n, size_t profondeur) {
  const std::string marge(profondeur * 4, ' ');
  if (n.name == kCommentaire) {
    sortie += marge + "<!-- " + n.value.value_or("") + "-->\n";
    return;
  }
  sortie += marge + "<" + n.name;
  for (const auto& a : n.attrs) sortie += " " + a->name + "=\"" + a->value.value_or("") + "\"";
  // An absent value differs from an empty one: without children the first gives "<a/>", the second
  // an opening tag, an indented empty line and a closing tag.
  if (!n.value && n.children.empty()) {
    sortie += "/>\n";
    return;
  }
  sortie += ">\n";
  // The value comes before the children, wherever the text stood among them in the source.
  if (n.value) sortie += marge + "    " + *n.value + "\n";
  for (const auto& enfant : n.children) ecrire_noeud(sortie, *enfant, profondeur + 1);
  sortie += marge + "</" + n.name + ">\n";
}

std::string document_ecrit(const sd_domnode_t& racine) {
  std::string sortie = "<?xml version=\"1.0\"?>\n\n";
  ecrire_noeud(sortie, racine, 0);
  return sortie;
}

int lire_dans(sd_domnode_t* noeud, std::string_view texte) {
  if (!noeud) return -1;
  auto racine = Lecteur(texte).lire();
  // The caller's node is replaced only after a complete parse, so a failure leaves it as it was.
  if (!racine) return -1;
  *noeud = std::move(*racine);
  return 0;
}

}  // namespace

namespace thelvane::trace {

EchecEcriture enregistrer_document(const sd_domnode_t& document, const std::string& chemin) {
  namespace pf = thelvane::plateforme;
  // The document is built whole in memory before the file is touched. A failed creation is kept
  // apart from a failed write, so that the caller can tell them apart.
  switch (pf::remplacer_fichier(chemin, document_ecrit(document), pf::mode_sous_masque(0644))) {
    case pf::EchecRemplacement::aucun:
      return EchecEcriture::aucun;
    case pf::EchecRemplacement::creation:
      return EchecEcriture::ouverture;
    case pf::EchecRemplacement::ecriture:
      break;
  }
  return EchecEcriture::ecriture;
}

}  // namespace thelvane::trace

sd_domnode_t* sd_domnode_new(const char* a_name, const char* a_value) {
  auto n = std::make_unique<sd_domnode_t>();
  // A null name leaves the name empty, whereas a null value leaves the value absent.
  if (a_name) n->name = a_name;
  if (a_value) n->value = std::string(a_value);
  return n.release();  // the caller frees it with sd_domnode_delete
}

// Frees the whole subtree, and null is accepted. The node must not belong to a parent any more, so
// a result of sd_domnode_search must not be passed here.
void sd_domnode_delete(sd_domnode_t* a_node) { std::unique_ptr<sd_domnode_t> libere(a_node); }

int sd_domnode_read(sd_domnode_t* a_node, const char* a_buffer, size_t a_size) {
  if (!a_buffer) return -1;
  return lire_dans(a_node, std::string_view(a_buffer, a_size));
}

int sd_domnode_fread(sd_domnode_t* a_node, FILE* a_stream) {
  if (!a_node || !a_stream) return -1;
  std::string texte;
  char bloc[4096];
  size_t n;
  while ((n = std::fread(bloc, 1, sizeof bloc, a_stream)) > 0) texte.append(bloc, n);
  // fread returns 0 at the end of the stream and on an error alike; this check keeps a partly read
  // text from being parsed.
  if (std::ferror(a_stream)) return -1;
  return lire_dans(a_node, texte);
}

int sd_domnode_load(sd_domnode_t* a_node, const char* a_filename) {
  if (!a_node || !a_filename) return -1;
  FILE* fp = std::fopen(a_filename, "r");
  if (!fp) return -1;
  const int resultat = sd_domnode_fread(a_node, fp);
  std::fclose(fp);
  return resultat;
}

int sd_domnode_fwrite(const sd_domnode_t* a_node, FILE* a_stream) {
  if (!a_node || !a_stream) return -1;
  const std::string texte = document_ecrit(*a_node);
  return std::fwrite(texte.data(), 1, texte.size(), a_stream) == texte.size() ? 0 : -1;
}

int sd_domnode_store(const sd_domnode_t* a_node, const char* a_filename) {
  if (!a_node || !a_filename) return -1;
  return thelvane::trace::enregistrer_document(*a_node, a_filename) ==
                 thelvane::trace::EchecEcriture::aucun
             ? 0
             : -1;
}

int sd_domnode_write(sd_domnode_t*, char**, size_t*) { return -1; }

// Direct children come first, then the node's own attributes, then deeper levels depth first, so a
// child hides an attribute of the same name. The tree still owns the node returned.
sd_domnode_t* sd_domnode_search(const sd_domnode_t* a_node, const char* a_name) {
  if (!a_node || !a_name) return nullptr;
  for (const auto& enfant : a_node->children)
    if (enfant->name == a_name) return enfant.get();
  for (const auto& attr : a_node->attrs)
    if (attr->name == a_name) return attr.get();
  for (const auto& enfant : a_node->children)
    if (sd_domnode_t* trouve = sd_domnode_search(enfant.get(), a_name)) return trouve;
  return nullptr;
}

sd_domnode_t* sd_domnode_attrs_get(const sd_domnode_t* a_node, const char* a_name) {
  if (!a_node || !a_name) return nullptr;
  for (const auto& attr : a_node->attrs)
    if (attr->name == a_name) return attr.get();
  return nullptr;
}

sd_domnode_t* sd_domnode_attrs_put(sd_domnode_t* a_node, sd_domnode_t* a_attr) {
  if (!a_node || !a_attr) return nullptr;
  // From here the tree owns a_attr, which must come from the heap and have no other owner; when an
  // argument is null, the caller keeps it. Replacing an attribute frees the old one, so pointers
  // to it become invalid.
  std::unique_ptr<sd_domnode_t> nouveau(a_attr);
  for (auto& attr : a_node->attrs) {
    if (attr->name == a_attr->name) {
      attr = std::move(nouveau);
      return a_attr;
    }
  }
  a_node->attrs.push_back(std::move(nouveau));
  return a_attr;
}

sd_domnode_t* sd_domnode_attrs_remove(sd_domnode_t* a_node, const char* a_name) {
  if (!a_node || !a_name) return nullptr;
  auto& attrs = a_node->attrs;
  for (auto it = attrs.begin(); it != attrs.end(); ++it) {
    if ((*it)->name == a_name) {
      // Ownership is released before the erase, which would otherwise destroy the node being
      // returned.
      sd_domnode_t* retire = it->release();  // the caller frees it with sd_domnode_delete
      attrs.erase(it);
      return retire;
    }
  }
  return nullptr;
}
