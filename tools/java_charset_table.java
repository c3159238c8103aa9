// Prints a single-byte charset of the Java runtime for
// tools/nls_codec_oracles.py: "d XX cp..." for every byte the charset reads
// (the code points it gives; "d XX -" when it reads none) and "e CCCC XX.."
// for every code point of the Basic Multilingual Plane it writes.
// Run from source: java tools/java_charset_table.java <charset name>
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;

public class java_charset_table {
  public static void main(String[] args) {
    Charset cs = Charset.forName(args[0]);
    CharsetDecoder decoder = cs.newDecoder()
        .onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    CharsetEncoder encoder = cs.newEncoder()
        .onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    StringBuilder out = new StringBuilder(1 << 20);
    for (int b = 0; b < 256; b++) {
      out.append("d ");
      hex(out, b, 2);
      try {
        String text = decoder.reset().decode(ByteBuffer.wrap(new byte[] {(byte) b})).toString();
        if (text.isEmpty()) out.append(" -");
        text.codePoints().forEach(cp -> hex(out.append(' '), cp, 4));
      } catch (CharacterCodingException e) {
        out.append(" -");
      }
      out.append('\n');
    }
    for (int cp = 0; cp < 0x10000; cp++) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      try {
        ByteBuffer bytes = encoder.reset().encode(CharBuffer.wrap(new char[] {(char) cp}));
        if (!bytes.hasRemaining()) continue;
        hex(out.append("e "), cp, 4).append(' ');
        while (bytes.hasRemaining()) hex(out, bytes.get() & 0xFF, 2);
        out.append('\n');
      } catch (CharacterCodingException e) {
        // not written
      }
    }
    System.out.print(out);
  }

  // Upper-case hexadecimal of at least the given width, as %0<width>X gives
  // it; String.format costs more than the rest of the run here.
  private static StringBuilder hex(StringBuilder out, int value, int width) {
    String digits = Integer.toHexString(value).toUpperCase(java.util.Locale.ROOT);
    for (int i = digits.length(); i < width; i++) out.append('0');
    return out.append(digits);
  }
}
