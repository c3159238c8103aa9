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
    StringBuilder out = new StringBuilder();
    for (int b = 0; b < 256; b++) {
      out.append(String.format("d %02X", b));
      try {
        String text = decoder.reset().decode(ByteBuffer.wrap(new byte[] {(byte) b})).toString();
        if (text.isEmpty()) out.append(" -");
        text.codePoints().forEach(cp -> out.append(String.format(" %04X", cp)));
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
        out.append(String.format("e %04X ", cp));
        while (bytes.hasRemaining()) out.append(String.format("%02X", bytes.get() & 0xFF));
        out.append('\n');
      } catch (CharacterCodingException e) {
        // not written
      }
    }
    System.out.print(out);
  }
}
